#pragma once
// What a program directory remembers of the unit buffers it filled. After each complete
// Download the unit is asked for its Buffer Checksum and its answer is kept, keyed by the port
// and what the unit then reported of its buffer. Whether the buffer still holds that Download
// is then a matter of asking again and comparing the two answers: no assumption about how the
// unit computes the sum is needed, and a unit that claims the settings of a Download cut short
// is found out by its own answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordevan {

class Console;

inline constexpr std::string_view kBufferMemoryFileName = "UnitBuffers.json";

// The unit's own report of its buffer, as GETINFO gave it.
struct BufferSettings {
  uint32_t dataStart = 0;
  uint32_t dataEnd = 0;
  uint16_t dataChecksum = 0;
  std::string device;  // the part name, as received
  bool operator==(const BufferSettings&) const = default;
};

struct BufferKey {
  std::string port;
  BufferSettings settings;
  bool operator==(const BufferKey&) const = default;
};

// The port the console is connected on and what the unit reported last.
BufferKey BufferKeyOf(Console& console);

class BufferMemory {
 public:
  explicit BufferMemory(std::string programDirectory);

  // The answer remembered for exactly this port and these settings. None when nothing is
  // remembered, the settings differ, or the file is missing or damaged.
  std::optional<uint16_t> Recall(const BufferKey& key) const;
  // Replaces what the port's unit is remembered by. The file is replaced whole (written under
  // a temporary name, then renamed), so a crash leaves the old or the new memory, never half.
  // False with `error` set when it cannot be written.
  bool Remember(const BufferKey& key, uint16_t answer, std::string& error);
  // Drops what is remembered of the port's unit; done before a Download sends its first block.
  bool Forget(const std::string& port, std::string& error);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace ordevan
