// Two consoles on one program directory share the image file's name. What one console
// downloads must be the image its own File Open made, whatever the other does meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileOpen.h"
#include "operations/Operations.h"
#include "operations/OperationsFixture.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using testing::ConnectWithDevice;
using testing::FramesOf;
using testing::PatternImage;
using testing::RecordingSink;
using testing::SimConsole;
using testing::WriteFile;
using unitsim::FrameKind;

// The data blocks the unit received, joined.
std::vector<uint8_t> BlockBytes(SimConsole& s) {
  std::vector<uint8_t> bytes;
  for (const auto& f : FramesOf(s, FrameKind::kBlock)) {
    bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
  }
  return bytes;
}

struct Meddling {
  const char* name;
  // Runs between this console's File Open and its Download; the program directory is given.
  std::function<void(const std::string& programDirectory, const fs::path& sources)> act;
};

TEST(SharedProgramDirectory, DownloadSendsOnlyTheImageThisConsoleConverted) {
  const std::vector<uint8_t> mine = PatternImage(4096);
  std::vector<uint8_t> theirs(4096);
  for (std::size_t i = 0; i < theirs.size(); ++i) theirs[i] = uint8_t(i * 11 + 5);

  const Meddling cases[] = {
      {"nothing happens", {}},
      // Another console's File Open renames its own image into place under the same name.
      {"another console opens its file",
       [&](const std::string& programDirectory, const fs::path& sources) {
         WriteFile(sources / "theirs.bin", theirs);
         ImageState state;
         DataInformationTexts texts;
         RecordingSink sink;
         ASSERT_TRUE(OpenDataFile((sources / "theirs.bin").string(), programDirectory, state,
                                  texts, sink));
       }},
      {"the image is cut short in place",
       [](const std::string& programDirectory, const fs::path&) {
         fs::resize_file(programDirectory + std::string(kImageFileName), 100);
       }},
  };
  for (const Meddling& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    ConnectWithDevice(s);
    const fs::path sources = s.Dir().Path() / "sources";
    fs::create_directories(sources);
    WriteFile(sources / "mine.bin", mine);
    LoadDataFile(s.Con(), {(sources / "mine.bin").string()});
    ASSERT_EQ(s.Form().dataInfo.endAddress, "00000FFF");
    if (c.act) c.act(s.Frame().programDirectory, sources);
    s.Form().logText.clear();

    OnDownload(s.Con());

    const auto lines = s.LogLines();
    if (!c.act) {
      ASSERT_EQ(lines.end()[-2], "Success!!");
      EXPECT_EQ(BlockBytes(s), mine);
      EXPECT_TRUE(s.Ui().Messages().empty());
      continue;
    }
    // Refused before anything reached the unit, and the operator is told why.
    EXPECT_TRUE(FramesOf(s, FrameKind::kBlock).empty());
    EXPECT_TRUE(testing::PacketNamed(s, "DOWNLOAD").empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"Download..", "Fail!!", ""}));
    const auto messages = s.Ui().Messages();
    EXPECT_EQ(messages.size(), 1u);
    for (const auto& m : messages) {
      EXPECT_EQ(m.kind, MessageKind::Error);
      EXPECT_NE(m.text.find("open the data file again"), std::string::npos) << m.text;
    }
    EXPECT_FALSE(s.Ui().ProgressActive());

    // A new File Open takes whatever the directory now holds, and that downloads.
    LoadDataFile(s.Con(), {(sources / "mine.bin").string()});
    s.Sim().ClearRecord();
    OnDownload(s.Con());
    EXPECT_EQ(s.LogLines().end()[-2], "Success!!");
    EXPECT_EQ(BlockBytes(s), mine);
  }
}

}  // namespace
}  // namespace ordevan
