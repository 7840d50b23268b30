/*
 * Checks that UTF-8 paths reach the file system and come back byte for byte, that directory names
 * get a trailing separator when they lack one, and that the default serial port list has the
 * expected size and order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/PortNames.h"
#include "support/TempDir.h"

namespace ordevan::platform {
namespace {

// A name no single-byte code page holds: on Windows it survives only through the wide calls.
const std::string kWideName = "Pr\xC3\xBC" "fstand-\xCE\xA9-\xE6\x97\xA5.bin";

TEST(Paths, AUtf8NameReachesTheFileSystemUnchanged) {
  testing::TempDir dir;
  const std::string path = Utf8FromPath(dir.Path()) + kPathSeparator + kWideName;
  std::FILE* out = OpenFile(path, "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_GE(std::fputs("image", out), 0);
  std::fclose(out);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(Utf8FromPath(entry.path().filename()));
  }
  // Listing the directory shows the name as it was really stored; reopening the file alone would
  // also succeed if both calls garbled it alike.
  EXPECT_EQ(names, std::vector<std::string>{kWideName});
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(path)));
  std::FILE* in = OpenFile(path, "rb");
  ASSERT_NE(in, nullptr);
  // Eight zeroed bytes hold the five that are read and leave a terminator for the string
  // comparison.
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, in), 5u);
  std::fclose(in);
  EXPECT_STREQ(text, "image");
}

TEST(Paths, ADirectoryEndsWithOneSeparator) {
  const std::string sep(1, kPathSeparator);
  // An empty name stays empty, since a lone separator would mean the root. A forward slash counts
  // as a separator on Windows too, so "data/" gains nothing.
  const struct {
    std::string in, out;
  } cases[] = {{"", ""}, {"data", "data" + sep}, {"data/", "data/"}, {"data" + sep, "data" + sep}};
  for (const auto& c : cases) EXPECT_EQ(WithSeparator(c.in), c.out) << c.in;
}

TEST(PortNames, TwentyPortsWhereAUsbSerialAdapterShowsUp) {
  const std::vector<std::string> ports = DefaultPortNames();
  ASSERT_EQ(ports.size(), 20u);
#ifdef _WIN32
  const std::vector<std::string> ends = {"COM1", "COM2", "COM20"};
  EXPECT_EQ((std::vector<std::string>{ports[0], ports[1], ports[19]}), ends);
#else
  // Indexes 0 to 9 are the ACM ports and 10 to 19 the USB ones, so these four are both ends of
  // each run.
  const std::vector<std::string> ends = {"/dev/ttyACM0", "/dev/ttyACM9", "/dev/ttyUSB0",
                                         "/dev/ttyUSB9"};
  EXPECT_EQ((std::vector<std::string>{ports[0], ports[9], ports[10], ports[19]}), ends);
#endif
}

}  // namespace
}  // namespace ordevan::platform
