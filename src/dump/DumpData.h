#pragma once
// The dump window without its widgets: the dump address and source, the page read afresh from
// the unit for every view (DUMPBUFFER or DUMPDEVICE), and the 17 x 17 table of labels and
// bytes. The window shows what this holds and hands its buttons to it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/HandlerOutcome.h"

namespace ordevan {

class Console;

namespace dump {
// Dialog resource and control ids of "Dump Data".
inline constexpr int kResource = 136;
inline constexpr int kGrid = 1153;
inline constexpr int kPrevious = 1150;  // "<<"
inline constexpr int kAddress = 1151;
inline constexpr int kNext = 1149;  // ">>"
inline constexpr int kSet = 1018;
inline constexpr int kBufferSource = 1211;
inline constexpr int kDeviceSource = 1201;
inline constexpr int kExit = 1;

inline constexpr std::size_t kPageSize = 256;
inline constexpr std::size_t kRowBytes = 16;
inline constexpr int kGridSize = 17;  // a header row and a label column around 16 x 16 bytes
inline constexpr int kColumnTwips = 400;
inline constexpr int kLabelColumnTwips = 1000;
inline constexpr std::size_t kAddressTextLength = 8;
inline constexpr uint32_t kPageStep = 0x100;

// What the unit sends in place of a device page when the socket's supply fails.
inline constexpr std::string_view kVddErrorReply = "VDD Error";
inline constexpr std::string_view kVppErrorReply = "VPP Error";
}  // namespace dump

enum class DumpSource { kBufferMemory = 0, kDevice = 1 };

// The page a read asked for, how much of it came, and its bytes.
struct DumpPage {
  DumpSource source = DumpSource::kBufferMemory;
  uint32_t pageBase = 0;
  int received = 0;  // reply bytes, at most a page
  // Positions no reply byte reached are 00, never the bytes of an earlier page.
  std::array<uint8_t, dump::kPageSize> bytes{};
};
// kOk with a whole page; kNoReply, kShortReply, kVddError or kVppError otherwise.
using DumpPageOutcome = HandlerOutcome<DumpPage>;

// DUMPBUFFER or DUMPDEVICE for the page whose rows hold `address` (its base is the address's
// 16-byte row). A device page that is the unit's supply error is told to the operator.
DumpPageOutcome ReadDumpPage(Console& console, DumpSource source, uint32_t address);

// The operations of the table control the window uses, on plain texts. "|" separates the
// columns of a format string; "^" centres the text after it, "<" puts it left, ">" right.
class DumpGrid {
 public:
  enum class Align { kLeft, kCentre, kRight };

  void SetCols(int cols);
  void SetRows(int rows);
  void SetFormatString(std::string_view format);
  void SetColWidth(int col, int twips);  // col -1: every column
  void AddItem(std::string_view firstCell);
  void SetTextMatrix(int row, int col, std::string text);

  int Cols() const { return int(widths_.size()); }
  int Rows() const { return int(cells_.size()); }
  const std::string& TextMatrix(int row, int col) const;
  int ColWidth(int col) const;
  Align ColAlignment(int col) const;

 private:
  std::vector<std::vector<std::string>> cells_{1};
  std::vector<int> widths_;
  std::vector<Align> align_;
};

class DumpDataModel {
 public:
  explicit DumpDataModel(Console& console);

  // The window opens: address 0 ("000000"), the buffer memory, its first page read.
  void Open();
  // "Set" or Enter with the text of the address box.
  void Set(std::string_view addressText);
  // A source button: the typed address is read again, and the page comes from that source.
  void ChooseSource(DumpSource source, std::string_view addressText);
  void Next();      // ">>"
  void Previous();  // "<<", never below 0

  uint32_t DumpAddress() const { return dumpAddress_; }
  uint32_t PageBase() const { return dumpAddress_ & ~uint32_t(dump::kRowBytes - 1); }
  const std::string& AddressText() const { return addressText_; }
  DumpSource Source() const { return source_; }
  const DumpGrid& Grid() const { return grid_; }
  std::span<const uint8_t, dump::kPageSize> Reply() const { return lastRead_.data.bytes; }

  // The labels for the page base, before every read.
  void DrawDumpFrame();
  // The page from the chosen source, and its bytes into the cells.
  void ShowDumpPage();
  // What the last page read brought; the table shows it whatever it was.
  const DumpPageOutcome& LastRead() const { return lastRead_; }

 private:
  void GoTo(uint32_t address);

  Console& console_;
  uint32_t dumpAddress_ = 0;
  std::string addressText_;
  DumpSource source_ = DumpSource::kBufferMemory;
  DumpPageOutcome lastRead_;
  DumpGrid grid_;
};

// Dump (32774, F11): whether its window may open (connected and idle, and not while the key
// lock is on): kOk, or kNotConnected, kBusy or kKeyLocked (told). The window then opens a
// DumpDataModel on the console.
HandlerStatus DumpRefusal(Console& console);

}  // namespace ordevan
