/*
 * Checks that a file is replaced whole or not at all. Data goes to a temporary file beside the
 * target, a commit renames it over the target, and destroying the object without a commit removes
 * it. The tests compare the target's contents and the directory listing after success, abandonment
 * and failure, so both a damaged target and a forgotten temporary show up. Every parameterized
 * test runs once for each of the two durability levels, which must behave alike here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/ReplacementFile.h"
#include "platform/System.h"
#include "support/TempDir.h"

namespace ordevan::platform {

// Googletest finds this by the argument's type when it prints a parameter. It stands outside the
// unnamed namespace because that lookup would not see it inside.
void PrintTo(Durability d, std::ostream* out) {
  *out << (d == Durability::kSynced ? "synced" : "rename only");
}

namespace {

// A file that cannot be opened reads as empty text, so a missing target fails a comparison with
// expected contents instead of throwing.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(Utf8FromPath(entry.path().filename()));
  }
  // Directory iteration has no defined order, so the names are sorted to make comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh directory. Target only builds a path in it and creates nothing.
class ReplacementFileTest : public ::testing::TestWithParam<Durability> {
 protected:
  testing::TempDir dir;
  std::string Target(const std::string& name = "corvexa.bin") {
    return Utf8FromPath(dir.Path()) + kPathSeparator + name;
  }
};

TEST_P(ReplacementFileTest, CommitPutsTheNewFileInPlaceOfTheOld) {
  std::ofstream(PathFromUtf8(Target()), std::ios::binary) << "old contents";
  ReplacementFile file(Target(), GetParam());
  ASSERT_TRUE(file.Ok()) << file.ErrorText();
  EXPECT_TRUE(file.Write("new "));
  EXPECT_TRUE(file.Write(std::vector<uint8_t>{'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
  // Until the rename, the old file is what stands under the name.
  EXPECT_EQ(Contents(PathFromUtf8(Target())), "old contents");
  ASSERT_TRUE(file.Commit()) << file.ErrorText();
  EXPECT_EQ(Contents(PathFromUtf8(Target())), "new contents");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"corvexa.bin"});
  // A commit ends the object's work: later writes and a second commit are refused, though the
  // first commit succeeded.
  EXPECT_FALSE(file.Write("more"));
  EXPECT_FALSE(file.Commit());
}

TEST_P(ReplacementFileTest, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
  std::ofstream(PathFromUtf8(Target()), std::ios::binary) << "old contents";
  {
    ReplacementFile file(Target(), GetParam());
    ASSERT_TRUE(file.Ok());
    EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(file.TemporaryPath())));
    // The temporary holds a sizeable amount of data when the object is destroyed, and still has to
    // go.
    EXPECT_TRUE(file.Write(std::string(200000, 'x')));
  }
  EXPECT_EQ(Contents(PathFromUtf8(Target())), "old contents");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"corvexa.bin"});
}

// Small writes are gathered, large ones go straight through; the bytes come out in order.
TEST_P(ReplacementFileTest, EveryByteArrivesInOrder) {
  std::string expected;
  ReplacementFile file(Target(), GetParam());
  // The lines run from 6 bytes for ":100" with its line end to 9 for ":104999", about 44,000 bytes
  // in all, so many small writes follow one another before the large block.
  for (int line = 0; line < 5000; ++line) {
    const std::string text = ":10" + std::to_string(line) + "\r\n";
    expected += text;
    ASSERT_TRUE(file.Write(text));
  }
  std::vector<uint8_t> block(300000);
  // The product is cut to one byte, so index 37 gives 259 - 256 = 3. As 7 is odd, each run of 256
  // bytes holds every value once, and a lost or shifted piece shows up.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  ASSERT_TRUE(file.Write(block));
  expected.append(block.begin(), block.end());
  // A small write after the large one shows that gathering resumes behind the block, not ahead of
  // it.
  ASSERT_TRUE(file.Write("end"));
  expected += "end";
  ASSERT_TRUE(file.Commit()) << file.ErrorText();
  EXPECT_EQ(Contents(PathFromUtf8(Target())), expected);
}

TEST_P(ReplacementFileTest, ADirectoryThatIsNotThereIsReportedAndNothingIsMade) {
  // The parent directory is never created, so no temporary can be made beside the target and the
  // object fails from construction on.
  const std::string target = Target("missing") + kPathSeparator + "corvexa.bin";
  ReplacementFile file(target, GetParam());
  EXPECT_FALSE(file.Ok());
  EXPECT_FALSE(file.Write("data"));
  EXPECT_FALSE(file.Commit());
  EXPECT_NE(file.ErrorCode(), 0);
  EXPECT_EQ(file.ErrorText(), SystemErrorText(file.ErrorCode()));
  EXPECT_FALSE(file.ErrorText().empty());
  EXPECT_TRUE(Names(dir.Path()).empty());
}

// The rename cannot replace a directory: the error is told, the temporary removed and what
// stands under the name left alone.
TEST_P(ReplacementFileTest, AFailedRenameLeavesNoTemporary) {
  std::filesystem::create_directory(PathFromUtf8(Target()));
  // A file inside makes the directory non-empty and gives the test something to check for
  // survival.
  std::ofstream(PathFromUtf8(Target()) / "inside") << "kept";
  ReplacementFile file(Target(), GetParam());
  ASSERT_TRUE(file.Write("data"));
  EXPECT_FALSE(file.Commit());
  EXPECT_NE(file.ErrorCode(), 0);
  EXPECT_FALSE(file.ErrorText().empty());
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"corvexa.bin"});
  EXPECT_EQ(Contents(PathFromUtf8(Target()) / "inside"), "kept");
}

// Whatever stands under a temporary's name is never opened or truncated: another name is taken.
TEST_P(ReplacementFileTest, SomebodyElsesFileUnderTheTemporaryNameIsLeftAlone) {
  std::string foreign;
  {
    ReplacementFile probe(Target(), GetParam());
    // Names are the target, the process and a counter: the next one is predictable.
    const std::string name = probe.TemporaryPath();
    // The search starts just before ".tmp" so that it skips that dot. For a name ending in
    // ".7.tmp" it starts at the 7, finds the dot before it, reads 7 and predicts ".8.tmp".
    const auto counterAt = name.rfind('.', name.size() - 5) + 1;
    const int counter = std::stoi(name.substr(counterAt));
    foreign = name.substr(0, counterAt) + std::to_string(counter + 1) + ".tmp";
  }
  std::ofstream(PathFromUtf8(foreign), std::ios::binary) << "foreign";
  // The probe is gone by now and has removed its own temporary, so the foreign file is the one
  // obstacle left.
  ReplacementFile file(Target(), GetParam());
  ASSERT_TRUE(file.Ok()) << file.ErrorText();
  EXPECT_NE(file.TemporaryPath(), foreign);
  ASSERT_TRUE(file.Write("mine"));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Contents(PathFromUtf8(Target())), "mine");
  EXPECT_EQ(Contents(PathFromUtf8(foreign)), "foreign");
}

TEST_P(ReplacementFileTest, AWideNameIsKept) {
  const std::string name = "Pr\xC3\xBC" "fstand-\xCE\xA9.hex";
  int code = 0;
  std::string text;
  const std::vector<uint8_t> bytes = {':', '0', '0'};
  ASSERT_TRUE(ReplaceFileContents(Target(name), bytes, GetParam(), code, text)) << text;
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
  EXPECT_EQ(Contents(PathFromUtf8(Target(name))), ":00");

  EXPECT_FALSE(ReplaceFileContents(Target("missing") + kPathSeparator + name, bytes, GetParam(),
                                   code, text));
  // The code and the text must describe the same failure, since a caller may show either.
  EXPECT_EQ(text, SystemErrorText(code));
}

// The fixed name is for a folder with one writer: what a crash left there goes, and anything
// else standing under the name stops the write with the old file in place.
TEST_P(ReplacementFileTest, AFixedTemporaryNameReplacesALeftoverButNothingElse) {
  std::ofstream(PathFromUtf8(Target()), std::ios::binary) << "old contents";
  std::ofstream(PathFromUtf8(Target() + ".tmp"), std::ios::binary) << "torn by a crash";
  {
    ReplacementFile file(Target(), GetParam(), TemporaryNaming::kFixed);
    EXPECT_EQ(file.TemporaryPath(), Target() + ".tmp");
    ASSERT_TRUE(file.Write("new contents") && file.Commit()) << file.ErrorText();
  }
  EXPECT_EQ(Contents(PathFromUtf8(Target())), "new contents");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"corvexa.bin"});

  // A directory with something in it cannot be deleted like a leftover file, so the fixed name
  // stays taken.
  std::filesystem::create_directories(PathFromUtf8(Target() + ".tmp") / "keep");
  ReplacementFile blocked(Target(), GetParam(), TemporaryNaming::kFixed);
  // The failure may surface at the write or at the commit; the test only requires that the pair
  // does not succeed.
  EXPECT_FALSE(blocked.Write("newer") && blocked.Commit());
  EXPECT_NE(blocked.ErrorCode(), 0);
  EXPECT_EQ(Contents(PathFromUtf8(Target())), "new contents");
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(Target() + ".tmp") / "keep"));
}

INSTANTIATE_TEST_SUITE_P(Platform, ReplacementFileTest,
                         ::testing::Values(Durability::kRenameOnly, Durability::kSynced),
                         [](const auto& info) {
                           // Test name suffixes may hold only letters, digits and underscores, so
                           // the printed form "rename only" would not do here.
                           return info.param == Durability::kSynced ? "Synced" : "RenameOnly";
                         });

}  // namespace
}  // namespace ordevan::platform
