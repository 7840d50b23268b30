/*
 * Runs the embedding tool as a separate process and judges it by its exit code and the files it
 * leaves behind. An accepted image is read back out of the generated C++ source and compared byte
 * for byte with the input.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace ordevan {
namespace {

using Bytes = std::vector<uint8_t>;

// The shell splits arguments at spaces, so one string carries them all. Gives -1 when the shell
// itself did not exit normally.
int RunEmbed(const std::string& arguments) {
  const std::string command = std::string("'") + ORDEVAN_EMBED_IMAGE_EXE + "' " + arguments +
                              " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The numbers of the generated array, in order.
Bytes EmbeddedBytes(const std::string& source) {
  const auto open = source.find("] = {");
  const auto close = source.find("};", open);
  // The 5 is the length of "] = {", so the text starts just after the brace.
  std::istringstream in(source.substr(open + 5, close - open - 5));
  Bytes out;
  std::string item;
  while (std::getline(in, item, ',')) {
    // A trailing comma leaves a blank last item, on which std::stoi would throw. The numbers must
    // be decimal: stoi would read 0x1F as 0.
    const auto digits = item.find_first_not_of(" \n");
    if (digits != std::string::npos) out.push_back(uint8_t(std::stoi(item.substr(digits))));
  }
  return out;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbedImage, CarriesTheMakersFileOnlyAtItsExactLength) {
  struct Case {
    const char* name;
    std::size_t fileLength;
    bool accepted;
  };
  const Case cases[] = {{"exact", 1000, true}, {"one short", 999, false}, {"one over", 1001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    Bytes image(c.fileLength);
    // 31 is odd, so 256 neighbouring bytes all differ (7, 38, 69 and so on) and a dropped or
    // shifted byte shows.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 31 + 7);
    const auto input = dir.Path() / "app.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool reads it.
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const auto output = dir.Path() / "ApplicationImage.cpp";
    const int rc = RunEmbed(output.string() + " ApplicationImage 1000 --file " + input.string());
    EXPECT_EQ(rc == 0, c.accepted);
    // A refused image must leave no source file that a later build step could compile.
    EXPECT_EQ(std::filesystem::exists(output), c.accepted);
    EXPECT_FALSE(std::filesystem::exists(output.string() + ".tmp"));
    if (!c.accepted) continue;
    const std::string source = ReadText(output);
    EXPECT_EQ(EmbeddedBytes(source), image);
    EXPECT_NE(source.find("std::span<const uint8_t> ApplicationImage()"), std::string::npos);
    EXPECT_NE(source.find("bool ApplicationImageIsStandIn() { return false; }"), std::string::npos);
  }
}

TEST(EmbedImage, AMissingFileStopsTheBuild) {
  testing::TempDir dir;
  const auto output = dir.Path() / "FpgaImage.cpp";
  EXPECT_NE(RunEmbed(output.string() + " FpgaImage 10 --file " + (dir.Path() / "none").string()), 0);
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace ordevan
