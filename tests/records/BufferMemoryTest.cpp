// The program directory's memory of unit buffers: exact keys, one entry per port, and a file
// that is replaced whole and never trusted when damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "records/BufferMemory.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

// The key most tests start from: a port, and the settings that a remembered value is valid for.
const BufferKey kKey{"/dev/ttyACM0", {0x0000, 0x03FF, 0xFE00, "S3F94C8"}};

TEST(BufferMemory, RecallsOnlyTheExactPortAndSettings) {
  testing::TempDir dir;
  BufferMemory memory(dir.WithSeparator());
  std::string error;
  ASSERT_TRUE(memory.Remember(kKey, 0xFE00, error)) << error;
  // The same settings on another port form a separate entry, which has to survive everything done
  // to the first port below.
  BufferKey otherUnit = kKey;
  otherUnit.port = "/dev/ttyACM1";
  ASSERT_TRUE(memory.Remember(otherUnit, 0x1234, error)) << error;
  EXPECT_EQ(memory.Recall(kKey), 0xFE00);
  EXPECT_EQ(memory.Recall(otherUnit), 0x1234);

  // Each row changes just one field of kKey's settings, so a comparison that skipped a field would
  // recall a value here.
  const BufferSettings differing[] = {{0x0010, 0x03FF, 0xFE00, "S3F94C8"},
                                      {0x0000, 0x01FF, 0xFE00, "S3F94C8"},
                                      {0x0000, 0x03FF, 0xFE01, "S3F94C8"},
                                      {0x0000, 0x03FF, 0xFE00, "S3F94C4"}};
  for (const BufferSettings& s : differing) {
    EXPECT_FALSE(memory.Recall({kKey.port, s})) << s.dataStart << " " << s.device;
  }
  // A later download to the same port replaces what it was remembered by.
  BufferKey later = kKey;
  later.settings.dataEnd = 0x07FF;
  ASSERT_TRUE(memory.Remember(later, 0xAAAA, error)) << error;
  EXPECT_FALSE(memory.Recall(kKey));
  EXPECT_EQ(memory.Recall(later), 0xAAAA);

  // Forgetting goes by port alone, so it removes the entry whatever settings it was stored with.
  ASSERT_TRUE(memory.Forget(kKey.port, error)) << error;
  EXPECT_FALSE(memory.Recall(later));
  EXPECT_EQ(memory.Recall(otherUnit), 0x1234);
  // Only the memory file is left: the temporary names are gone.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(BufferMemory, PortsAndNamesThatAreNotTextStillMatchExactly) {
  testing::TempDir dir;
  BufferMemory memory(dir.WithSeparator());
  // The byte 0xFF is not valid UTF-8, so it cannot stand in JSON text as it is. The explicit
  // length 4 keeps the zero byte inside the device name, where a plain literal would end at "S3".
  BufferKey odd{std::string("/dev/\xff%41\n", 9), {0, 0xFF, 0x00FF, std::string("S3\0F", 4)}};
  std::string error;
  ASSERT_TRUE(memory.Remember(odd, 0x0102, error)) << error;
  EXPECT_EQ(memory.Recall(odd), 0x0102);
  BufferKey decoded = odd;
  decoded.port = "/dev/\xff" "A\n";  // what a lossy encoding of "%41" would give
  EXPECT_FALSE(memory.Recall(decoded));
}

TEST(BufferMemory, ADamagedFileRemembersNothingAndIsStartedAfresh) {
  // Each text breaks in its own way: no JSON at all, a checksum as the number 65024 instead of the
  // text "FE00", a missing buffer checksum, a G among hex digits, an object where the list
  // belongs, and 2 MiB of blanks. The entries otherwise match kKey, so accepting a bad one would
  // show as a recalled value.
  const std::string damaged[] = {
      "not json",
      "{\"units\":[{\"port\":\"/dev/ttyACM0\",\"device\":\"S3F94C8\",\"data_start\":\"00000000\","
      "\"data_end\":\"000003FF\",\"data_checksum\":\"FE00\",\"buffer_checksum\":65024}]}",
      "{\"units\":[{\"port\":\"/dev/ttyACM0\",\"device\":\"S3F94C8\",\"data_start\":\"00000000\","
      "\"data_end\":\"000003FF\",\"data_checksum\":\"FE00\"}]}",
      "{\"units\":[{\"port\":\"/dev/ttyACM0\",\"device\":\"S3F94C8\",\"data_start\":\"0000000G\","
      "\"data_end\":\"000003FF\",\"data_checksum\":\"FE00\",\"buffer_checksum\":\"FE00\"}]}",
      "{\"units\":{}}",
      std::string(2 << 20, ' '),
  };
  for (const std::string& text : damaged) {
    testing::TempDir dir;
    BufferMemory memory(dir.WithSeparator());
    std::ofstream(memory.Path()) << text;
    EXPECT_FALSE(memory.Recall(kKey)) << text.substr(0, 60);
    std::string error;
    // Damage must not block later work: the next Remember replaces the file, and its value can be
    // recalled.
    ASSERT_TRUE(memory.Remember(kKey, 0xFE00, error)) << error;
    EXPECT_EQ(memory.Recall(kKey), 0xFE00) << text.substr(0, 60);
  }
}

TEST(BufferMemory, AnUnwritableDirectorySaysWhy) {
  testing::TempDir dir;
  // The directory does not exist, so storing fails with a reason, while recalling simply finds
  // nothing.
  BufferMemory memory((dir.Path() / "missing").string() + "/");
  std::string error;
  EXPECT_FALSE(memory.Remember(kKey, 0xFE00, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(memory.Recall(kKey));
}

}  // namespace
}  // namespace ordevan
