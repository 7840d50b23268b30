#pragma once
// A connected console with a device selected and an image file loaded, against the simulated
// unit; and readers for what the unit received.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "catalogue/DeviceSelectionHandlers.h"
#include "link/Packet.h"
#include "support/CatalogueFinder.h"
#include "support/SimConsole.h"

namespace ordevan::testing {

// Image bytes that are never 0xFF in the first kilobytes, so filled positions stand out.
inline std::vector<uint8_t> PatternImage(std::size_t size) {
  std::vector<uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = uint8_t(i * 7 + 3 + i / 251);
  return image;
}

// Connects, selects the device (which sends SETINFO 30 and GETINFO) and forgets what the unit
// received so far.
inline void ConnectWithDevice(SimConsole& s, std::string_view device = "S3F94C8") {
  ASSERT_TRUE(s.Connect());
  SelectDevice(s.Con(), ChoiceNamed(device));
  ASSERT_EQ(s.Frame().deviceSelection, 0);
  s.Sim().ClearRecord();
  s.Form().logText.clear();
  s.Clock().ResetCounts();
}

// The image file as File Open leaves it, with the Data Information texts.
inline void LoadImage(SimConsole& s, const std::vector<uint8_t>& image, std::string start,
                      std::string end) {
  const std::string path = (s.Dir().Path() / "corvexa.bin").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  s.Unit().image.imageFilePath = path;
  s.Form().dataInfo.startAddress = std::move(start);
  s.Form().dataInfo.endAddress = std::move(end);
}

inline std::vector<uint8_t> PacketNamed(SimConsole& s, std::string_view keyword) {
  for (auto& f : s.Sim().Received()) {
    if (f.kind == unitsim::FrameKind::kPacket && f.keyword == keyword) return f.bytes;
  }
  return {};
}

inline std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace ordevan::testing
