#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

namespace ordevan::platform {
namespace {

std::string In(const testing::TempDir& dir, const char* name) {
  return Utf8FromPath(dir.Path() / name);
}

// Writes `text` as a new file under `path` and closes it.
void Make(const std::string& path, const std::string& text) {
  const int fd = OpenFd(path, kOpenWrite | kOpenCreate | kOpenTruncate);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(WriteFd(fd, text.data(), text.size()), (long long)text.size());
  ASSERT_EQ(CloseFd(fd), 0);
}

std::string ReadAllAt(int fd, uint64_t from) {
  std::string text(64, '\0');
  const long long n = ReadFdAt(fd, text.data(), text.size(), from);
  text.resize(n > 0 ? std::size_t(n) : 0);
  return text;
}

// The image a console keeps open is told apart from a new file renamed over its name; on POSIX
// it even outlives the rename with its bytes, where Windows refuses to rename over it.
TEST(FileCalls, AFileHeldOpenIsToldApartFromANewOneRenamedOverItsName) {
  testing::TempDir dir;
  const std::string name = In(dir, "corvexa.bin");
  Make(name, "old image");
  const int held = OpenFd(name, kOpenRead);
  ASSERT_GE(held, 0);
  FileStatus before;
  ASSERT_TRUE(StatFd(held, before));

  std::string temp;
  const int fresh = CreateFileBeside(name, temp);
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(WriteFd(fresh, "new image!", 10), 10);
  FileStatus freshNow;
  ASSERT_TRUE(StatFd(fresh, freshNow));
  EXPECT_NE(freshNow.fileId, before.fileId);
#ifdef _WIN32
  EXPECT_FALSE(RenameFile(temp, name));
  EXPECT_EQ(errno, EACCES);
  CloseFd(held);
  ASSERT_TRUE(RenameFile(temp, name));
#else
  ASSERT_TRUE(RenameFile(temp, name));
  EXPECT_EQ(ReadAllAt(held, 0), "old image");
  FileStatus heldNow;
  ASSERT_TRUE(StatFd(held, heldNow));
  EXPECT_EQ(heldNow.fileId, before.fileId);
  CloseFd(held);
#endif
  const int reopened = OpenFd(name, kOpenRead);
  ASSERT_GE(reopened, 0);
  FileStatus named;
  ASSERT_TRUE(StatFd(reopened, named));
  EXPECT_EQ(named.fileId, freshNow.fileId);
  EXPECT_EQ(named.device, freshNow.device);
  EXPECT_EQ(named.length, 10u);
  EXPECT_EQ(ReadAllAt(reopened, 4), "image!");
  CloseFd(fresh);
  CloseFd(reopened);
}

TEST(FileCalls, OpenFlagsAsTheCoreUsesThem) {
  testing::TempDir dir;
  const std::string path = In(dir, "log.txt");
  EXPECT_EQ(OpenFd(path, kOpenRead), -1);
  EXPECT_EQ(errno, ENOENT);
  Make(path, "first\n");
  EXPECT_EQ(OpenFd(path, kOpenWrite | kOpenCreate | kOpenExclusive), -1);
  EXPECT_EQ(errno, EEXIST);

  // Appending writes land at the end whatever was read before.
  const int fd = OpenFd(path, kOpenReadWrite | kOpenAppend);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAllAt(fd, 0), "first\n");
  ASSERT_EQ(WriteFd(fd, "second\n", 7), 7);
  EXPECT_TRUE(SyncFdData(fd));
  EXPECT_EQ(ReadAllAt(fd, 0), "first\nsecond\n");
  // The lock is the file's: taken and given back by its holder.
  EXPECT_TRUE(LockFdExclusive(fd));
  UnlockFd(fd);
  // A line cut short is taken back to where it began.
  EXPECT_TRUE(TruncateFd(fd, 6));
  FileStatus status;
  ASSERT_TRUE(StatFd(fd, status));
  EXPECT_TRUE(status.regular);
  EXPECT_FALSE(status.directory);
  EXPECT_EQ(status.length, 6u);
  CloseFd(fd);

  FileStatus folder;
  ASSERT_TRUE(StatPath(Utf8FromPath(dir.Path()), folder));
  EXPECT_TRUE(folder.directory);
  EXPECT_FALSE(folder.regular);
  // A directory opens for reading, so the caller can say it is one.
  const int dirFd = OpenFd(Utf8FromPath(dir.Path()), kOpenRead | kOpenNoWait);
  if (dirFd >= 0) {
    FileStatus opened;
    ASSERT_TRUE(StatFd(dirFd, opened));
    EXPECT_TRUE(opened.directory);
    CloseFd(dirFd);
  }
}

TEST(FileCalls, FilesAndDirectoriesMadeBesideANameAreNewEachTime) {
  testing::TempDir dir;
  const std::string base = In(dir, "UnitBuffers.json");
  std::set<std::string> names;
  for (int i = 0; i < 4; ++i) {
    std::string temp;
    const int fd = CreateFileBeside(base, temp);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(temp.rfind(base, 0), 0u) << temp;
    names.insert(temp);
    CloseFd(fd);
    const std::string scratch = CreateScratchDirectory(In(dir, "dry-run"));
    ASSERT_FALSE(scratch.empty());
    names.insert(scratch);
  }
  EXPECT_EQ(names.size(), 8u);
  for (const std::string& name : names) {
    if (name.find("UnitBuffers") != std::string::npos) {
      EXPECT_TRUE(RemoveFile(name)) << name;
    }
  }
  EXPECT_FALSE(RemoveFile(base));
}

TEST(FileCalls, BrokenDownTimes) {
  std::tm utc{};
  ASSERT_TRUE(UtcTime(std::time_t(1714997007), utc));
  EXPECT_EQ(utc.tm_year + 1900, 2024);
  EXPECT_EQ(utc.tm_mon + 1, 5);
  EXPECT_EQ(utc.tm_mday, 6);
  EXPECT_EQ(utc.tm_hour, 12);
  EXPECT_EQ(utc.tm_min, 3);
  EXPECT_EQ(utc.tm_sec, 27);
  EXPECT_FALSE(HostName().empty());
}

}  // namespace
}  // namespace ordevan::platform
