/*
 * Takes one lock file through several lock objects in a single process, to show who holds it and
 * what the others can see. The holder writes a note, a second object fails to take the lock but
 * still reads that note, and a third succeeds once the first is destroyed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/FileLock.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

namespace ordevan::platform {
namespace {

// Two holders in one process keep each other out as two processes do.
TEST(FileLock, OneHolderAtATimeAndTheOthersCanReadItsNote) {
  testing::TempDir dir;
  const std::string path = Utf8FromPath(dir.Path()) + kPathSeparator + "ordevan.lock";
  auto first = std::make_unique<FileLock>(path);
  ASSERT_EQ(first->GetState(), FileLock::State::kHeld) << first->ErrorText();
  ASSERT_TRUE(first->WriteNote("4242\n"));
  ASSERT_TRUE(first->WriteNote("17\n"));  // replaces, never appends

  FileLock second(path);
  EXPECT_EQ(second.GetState(), FileLock::State::kHeldElsewhere);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.ReadNote(24), "17\n");

  // Destroying the holder releases the lock but leaves the file, so the third object locks a file
  // that already exists.
  first.reset();
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(path))) << "the lock file stays";
  FileLock third(path);
  EXPECT_TRUE(third.Held());
}

TEST(FileLock, AMissingDirectoryIsToldWithTheSystemsReason) {
  testing::TempDir dir;
  const std::string path =
      Utf8FromPath(dir.Path()) + kPathSeparator + "missing" + kPathSeparator + "ordevan.lock";
  FileLock lock(path);
  EXPECT_EQ(lock.GetState(), FileLock::State::kFailed);
  EXPECT_FALSE(lock.ErrorText().empty());
  // Reading a note through a lock that could not be opened gives empty text rather than an error.
  EXPECT_EQ(lock.ReadNote(24), "");
}

}  // namespace
}  // namespace ordevan::platform
