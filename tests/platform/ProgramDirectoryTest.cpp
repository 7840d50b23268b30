/*
 * Checks how the program picks the directory it keeps its files in: the executable's own when that
 * is usable, otherwise the user's data directory, otherwise none. The choice is tested with
 * made-up paths below a temporary directory, then with the real location of the test binary. The
 * user's directory is derived from environment variables, which a scoped helper changes and puts
 * back, so the tests do not disturb one another.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Paths.h"
#include "platform/ProgramDirectory.h"
#include "platform/WideText.h"
#include "support/TempDir.h"

namespace ordevan::platform {
namespace {

// One environment variable set for a test, and put back after it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    // A variable that was not set leaves old_ without a value, and the destructor then removes it
    // again instead of leaving it set to empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnvironment() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
    // Windows keeps the process environment apart from the C runtime's copy that getenv reads, so
    // both are changed. A null value removes the variable from the first, an empty one from the
    // second. The widened temporary lives until the call returns.
    const std::wstring name = Widen(name_);
    SetEnvironmentVariableW(name.c_str(), value ? Widen(*value).c_str() : nullptr);
    _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

std::string Sep() { return std::string(1, kPathSeparator); }

// One row of the table below: what stands on disk before the choice, and which directory must come
// out.
struct ChoiceCase {
  const char* what;
  const char* executable;  // below the temporary directory; "" for none
  bool makeExecutable;     // create it as a directory
  bool executableIsFile;   // ... or as a plain file
  const char* userData;    // below the temporary directory
  const char* expected;    // below the temporary directory; "" for none
};

TEST(ProgramDirectory, TheExecutablesDirectoryWhenUsableElseTheUsersOwn) {
  const ChoiceCase cases[] = {
      {"writable executable directory", "bin", true, false, "user", "bin"},
      {"executable directory gone", "bin", false, false, "user", "user"},
      {"executable directory is a file", "bin", false, true, "user", "user"},
      {"executable directory unknown", "", false, false, "user", "user"},
      {"user directory created with its parents", "", false, false, "a/b/user", "a/b/user"},
      {"neither usable", "", false, false, "blocker/user", ""},
  };
  for (const ChoiceCase& c : cases) {
    testing::TempDir dir;
    const std::string root = Utf8FromPath(dir.Path()) + Sep();
    // A plain file cannot have children, so "blocker/user" can be neither found nor created, which
    // makes the last row's user directory unusable.
    std::ofstream(dir.Path() / "blocker") << "a file where a directory should be";
    const std::string exe = *c.executable ? root + c.executable : std::string();
    if (c.makeExecutable) std::filesystem::create_directory(PathFromUtf8(exe));
    if (c.executableIsFile) std::ofstream(PathFromUtf8(exe)) << "x";
    const std::string user = root + c.userData;

    const std::string chosen = ChooseProgramDirectory(exe, user);
    // A chosen directory comes back with its separator, ready for a file name to be appended; no
    // choice is an empty string without one.
    EXPECT_EQ(chosen, *c.expected ? WithSeparator(root + c.expected) : std::string()) << c.what;
    if (!chosen.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(chosen))) << c.what;
    }
  }
}

TEST(ProgramDirectory, ADirectoryWithAWideNameIsUsable) {
  testing::TempDir dir;
  const std::string wide = Utf8FromPath(dir.Path()) + Sep() + "Pr\xC3\xBC" "fstand-\xCE\xA9";
  // The directory does not exist yet, so passing true has to create it. The choice below then
  // finds it in place and needs no user directory.
  EXPECT_TRUE(UsableDirectory(wide, true));
  EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(wide)));
  EXPECT_EQ(ChooseProgramDirectory(wide, ""), WithSeparator(wide));
}

TEST(ProgramDirectory, TheExecutablesDirectoryHoldsThisTest) {
#ifdef _WIN32
  const char* self = "test_platform.exe";
#else
  const char* self = "test_platform";
#endif
  // The test binary's own name is the evidence: it must lie in the directory reported.
  const std::string exe = ExecutableDirectory();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(exe) / self)) << exe;
  // The build directory is writable, so it is the program directory.
  EXPECT_EQ(DefaultProgramDirectory(), WithSeparator(exe));
}

TEST(ProgramDirectory, TheUsersDirectoryFollowsTheEnvironment) {
  testing::TempDir dir;
  const std::string base = Utf8FromPath(dir.Path());
#ifdef _WIN32
  {
    ScopedEnvironment local("LOCALAPPDATA", base);
    EXPECT_EQ(UserDataDirectory(), base + "\\Ordevan");
  }
  // This stays in force to the end of the test, so base can no longer be the source of the answer.
  ScopedEnvironment unset("LOCALAPPDATA", std::nullopt);
  // Without the variable the system's own folder for it is taken.
  const std::string known = UserDataDirectory();
  EXPECT_NE(known, base + "\\Ordevan");
  EXPECT_EQ(PathFromUtf8(known).filename(), std::filesystem::path("Ordevan"));
#else
  {
    ScopedEnvironment xdg("XDG_DATA_HOME", base);
    EXPECT_EQ(UserDataDirectory(), base + "/ordevan");
  }
  // XDG_DATA_HOME stays unset from here on, which leaves HOME to decide.
  ScopedEnvironment xdg("XDG_DATA_HOME", std::nullopt);
  {
    ScopedEnvironment home("HOME", base);
    EXPECT_EQ(UserDataDirectory(), base + "/.local/share/ordevan");
  }
  ScopedEnvironment home("HOME", std::nullopt);
  // With neither variable set there is nothing to build a path from, and the answer is empty
  // rather than a relative path.
  EXPECT_EQ(UserDataDirectory(), "");
#endif
}

}  // namespace
}  // namespace ordevan::platform
