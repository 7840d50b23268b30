/*
 * Keeps the list of recently chosen devices on disk and turns it back into catalogue texts. Saving
 * reads the old records, puts the new choice in front and replaces the whole file; loading parses
 * the records and looks each one up until one fails. Parsing checks only the form of a record,
 * while EntriesForChoices checks its indexes. The last two functions walk the catalogue itself and
 * do not use the file.
 */
#include "catalogue/DeviceListFile.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "link/Packet.h"
#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "platform/ReplacementFile.h"

namespace ordevan {
namespace {

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  // The object owns the descriptor; a copy would close the same number twice, perhaps after it had
  // been reused for another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  // Can be called repeatedly: the stored value becomes -1 even when closing fails, so the
  // destructor does not try again. With nothing open it reports success.
  bool Close() {
    if (fd_ < 0) return true;
    const int rc = platform::CloseFd(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// Up to maxBytes from the start of a regular file; nullopt when it cannot be opened or read.
// Non-blocking open so that a FIFO planted under the name cannot hang the console.
std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::filesystem::path& path,
                                                   std::size_t maxBytes) {
  Fd fd(platform::OpenFd(platform::Utf8FromPath(path), platform::kOpenRead | platform::kOpenNoWait));
  if (fd.get() < 0) return std::nullopt;
  platform::FileStatus st;
  // The status is taken from the open descriptor rather than the path, so it describes the very
  // file that is read next.
  if (!platform::StatFd(fd.get(), st) || !st.regular) return std::nullopt;
  std::vector<uint8_t> bytes(maxBytes);
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so reading goes on until the limit or the end of
  // the file. An interrupted call is repeated; any other error discards what was already read.
  while (got < maxBytes) {
    const long long n = platform::ReadFd(fd.get(), bytes.data() + got, maxBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += std::size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

// A crash leaves either the old list or the new one, never a torn file. The temporary has a
// fixed name, since only the console holding the program directory writes there: a crash's
// leftover goes first, and nothing that stands under the name is ever opened or truncated.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                           std::error_code& error) {
  platform::ReplacementFile file(platform::Utf8FromPath(target), platform::Durability::kSynced,
                                 platform::TemporaryNaming::kFixed);
  // Commit is reached only after Write has succeeded, so a failed write does not go on to replace
  // the target.
  if (file.Write(bytes) && file.Commit()) return true;
  error = std::error_code(file.ErrorCode(), std::system_category());
  return false;
}

bool NamesCatalogueDevice(DeviceChoice c) {
  return DeviceRecord(c.manufacturer, c.core, c.product).has_value();
}

}  // namespace

std::vector<DeviceChoice> ParseDeviceListRecords(std::span<const uint8_t> bytes,
                                                 std::size_t maxRecords) {
  std::vector<DeviceChoice> choices;
  for (std::size_t at = 0; choices.size() < maxRecords; at += kDeviceListRecordSize) {
    // The subtraction cannot wrap, because the offset advances only after ten bytes were found to
    // remain. With 23 bytes, records at 0 and 10 are taken and the loop stops at 20, where 3 bytes
    // are left.
    if (bytes.size() - at < kDeviceListRecordSize) break;
    const uint8_t* r = bytes.data() + at;
    if (r[devlist::kTag] != devlist::kTagBytes[0] || r[devlist::kTag + 1] != devlist::kTagBytes[1])
      break;
    choices.push_back({GetBe16(r + devlist::kManufacturer), GetBe16(r + devlist::kCore),
                       GetBe16(r + devlist::kProduct)});
  }
  return choices;
}

std::vector<uint8_t> SerializeDeviceList(std::span<const DeviceChoice> choices) {
  std::vector<uint8_t> bytes(choices.size() * kDeviceListRecordSize);
  uint8_t* r = bytes.data();
  for (const DeviceChoice& c : choices) {
    r[devlist::kTag] = devlist::kTagBytes[0];
    r[devlist::kTag + 1] = devlist::kTagBytes[1];
    PutBe16(r + devlist::kManufacturer, c.manufacturer);
    PutBe16(r + devlist::kCore, c.core);
    PutBe16(r + devlist::kProduct, c.product);
    r[devlist::kPad] = devlist::kPadByte;
    r[devlist::kEnd] = devlist::kEndByte;
    r += kDeviceListRecordSize;
  }
  return bytes;
}

std::vector<DeviceChoice> PushDeviceChoice(std::span<const DeviceChoice> older,
                                           DeviceChoice newest) {
  std::vector<DeviceChoice> list{newest};
  // One place is reserved for the newest: with five older choices the first four are kept and the
  // last, the oldest, drops out.
  const std::size_t keep = std::min(older.size(), kDeviceListCapacity - 1);
  list.insert(list.end(), older.begin(), older.begin() + keep);
  return list;
}

std::vector<DeviceListEntry> EntriesForChoices(std::span<const DeviceChoice> choices) {
  std::vector<DeviceListEntry> entries;
  for (const DeviceChoice& c : choices) {
    if (entries.size() == kDeviceListCapacity) break;
    auto entry = CatalogueEntry(c.manufacturer, c.core, c.product);
    // Stops rather than skips, so entry i always belongs to choice i.
    if (!entry) break;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::filesystem::path DeviceListPath(const std::filesystem::path& programDir) {
  return programDir / kDeviceListFileName;
}

bool WriteDeviceList(const std::filesystem::path& programDir,
                     std::span<const DeviceChoice> choices, std::error_code* error) {
  const auto bytes =
      SerializeDeviceList(choices.first(std::min(choices.size(), kDeviceListCapacity)));
  std::error_code why;
  const bool ok = ReplaceFileAtomically(DeviceListPath(programDir), bytes, why);
  if (!ok && error) *error = why;
  return ok;
}

bool SaveDeviceList(const std::filesystem::path& programDir, DeviceChoice choice,
                    std::error_code* error) {
  // A record naming no device would hide every record behind it from the selector.
  if (!NamesCatalogueDevice(choice)) {
    if (error) *error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  // Only four old records are read, 40 bytes, since a fifth would be pushed out by the new choice
  // anyway. A file that is missing or cannot be read counts as an empty list, and the new choice
  // then stands alone.
  constexpr std::size_t kKept = kDeviceListCapacity - 1;
  const auto old = ReadFilePrefix(DeviceListPath(programDir), kKept * kDeviceListRecordSize);
  const auto kept = old ? ParseDeviceListRecords(*old, kKept) : std::vector<DeviceChoice>{};
  return WriteDeviceList(programDir, PushDeviceChoice(kept, choice), error);
}

std::vector<DeviceListEntry> LoadDeviceList(const std::filesystem::path& programDir) {
  const auto bytes =
      ReadFilePrefix(DeviceListPath(programDir), kDeviceListCapacity * kDeviceListRecordSize);
  if (!bytes) return {};
  return EntriesForChoices(ParseDeviceListRecords(*bytes, kDeviceListCapacity));
}

namespace {

// Removes blanks at the end only; the result is a view into the caller's characters, not a copy.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<DeviceChoice> ChoiceByDisplayName(std::string_view name) {
  for (int m = 0; m < ManufacturerCount(); ++m)
    for (int c = 0; c < CoreCount(m); ++c)
      for (int p = 0; p < ProductCount(m, c); ++p) {
        // The loop bounds come from the catalogue's own counts, which is what allows the lookup to
        // be dereferenced unchecked. When several devices show the same name, the first in
        // catalogue order wins. Only the catalogue's name is trimmed here, so the argument must
        // come without trailing blanks.
        if (WithoutTrailingBlanks(DisplayName(m, *DeviceRecord(m, c, p))) == name) {
          return DeviceChoice{uint16_t(m), uint16_t(c), uint16_t(p)};
        }
      }
  return std::nullopt;
}

// Names are trimmed as in ChoiceByDisplayName, so each one returned can be passed to it. A name
// shown by several devices appears once for each.
std::vector<std::string> DisplayNames() {
  std::vector<std::string> names;
  for (int m = 0; m < ManufacturerCount(); ++m)
    for (int c = 0; c < CoreCount(m); ++c)
      for (int p = 0; p < ProductCount(m, c); ++p) {
        names.emplace_back(WithoutTrailingBlanks(DisplayName(m, *DeviceRecord(m, c, p))));
      }
  return names;
}

}  // namespace ordevan
