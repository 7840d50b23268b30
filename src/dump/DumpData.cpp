#include "dump/DumpData.h"

#include <algorithm>
#include <optional>

#include "access/KeyLockGuard.h"
#include "console/Console.h"
#include "imagefiles/HexText.h"
#include "link/Codecs.h"
#include "link/Exchange.h"
#include "link/Packet.h"

namespace ordevan {

void DumpGrid::SetCols(int cols) {
  cols = std::max(cols, 0);
  widths_.resize(std::size_t(cols), 0);
  align_.resize(std::size_t(cols), Align::kLeft);
  for (auto& row : cells_) row.resize(std::size_t(cols));
}

void DumpGrid::SetRows(int rows) {
  // One row is the least, because SetFormatString writes the headings into row 0. New rows take
  // the present column count; surviving rows keep their cells.
  cells_.resize(std::size_t(std::max(rows, 1)), std::vector<std::string>(widths_.size()));
}

// Each piece between bars becomes a column with its heading: " |^00|^01" gives three columns, the
// last two centred and headed 00 and 01. A bar at the end would add an empty column.
void DumpGrid::SetFormatString(std::string_view format) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t bar = format.find('|', start);
    parts.push_back(format.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  SetCols(int(parts.size()));
  for (std::size_t c = 0; c < parts.size(); ++c) {
    std::string_view text = parts[c];
    Align align = Align::kLeft;
    if (!text.empty() && (text[0] == '^' || text[0] == '<' || text[0] == '>')) {
      align = text[0] == '^' ? Align::kCentre : text[0] == '>' ? Align::kRight : Align::kLeft;
      text.remove_prefix(1);
    }
    align_[c] = align;
    cells_[0][c] = std::string(text);
  }
}

void DumpGrid::SetColWidth(int col, int twips) {
  if (col == -1) {
    std::fill(widths_.begin(), widths_.end(), twips);
  } else if (col >= 0 && col < Cols()) {
    widths_[std::size_t(col)] = twips;
  }
}

void DumpGrid::AddItem(std::string_view firstCell) {
  cells_.emplace_back(widths_.size());
  if (!widths_.empty()) cells_.back()[0] = std::string(firstCell);
}

void DumpGrid::SetTextMatrix(int row, int col, std::string text) {
  if (row < 0 || row >= Rows() || col < 0 || col >= Cols()) return;
  cells_[std::size_t(row)][std::size_t(col)] = std::move(text);
}

const std::string& DumpGrid::TextMatrix(int row, int col) const {
  static const std::string kNone;
  if (row < 0 || row >= Rows() || col < 0 || col >= Cols()) return kNone;
  return cells_[std::size_t(row)][std::size_t(col)];
}

int DumpGrid::ColWidth(int col) const {
  return col >= 0 && col < Cols() ? widths_[std::size_t(col)] : 0;
}

DumpGrid::Align DumpGrid::ColAlignment(int col) const {
  return col >= 0 && col < Cols() ? align_[std::size_t(col)] : Align::kLeft;
}

DumpDataModel::DumpDataModel(Console& console) : console_(console) {}

void DumpDataModel::Open() {
  dumpAddress_ = 0;
  addressText_ = FormatText("%06X", 0u);
  source_ = DumpSource::kBufferMemory;
  DrawDumpFrame();
  ShowDumpPage();
}

void DumpDataModel::GoTo(uint32_t address) {
  dumpAddress_ = address;
  addressText_ = FormatText("%08X", dumpAddress_);
  DrawDumpFrame();
  ShowDumpPage();
}

void DumpDataModel::Set(std::string_view addressText) {
  const std::optional<uint32_t> address = AddressTextToNumber(addressText);
  if (!address) {
    // The box keeps what was typed; the page and the address stay.
    addressText_ = std::string(addressText);
    console_.Tell(Notice::kDumpAddressError, MessageKind::Plain);
    return;
  }
  GoTo(*address);
}

void DumpDataModel::ChooseSource(DumpSource source, std::string_view addressText) {
  source_ = source;
  Set(addressText);
}

// Unsigned addition wraps at the top of the range: FFFFFF80 leads to 00000080.
void DumpDataModel::Next() { GoTo(dumpAddress_ + dump::kPageStep); }

void DumpDataModel::Previous() {
  GoTo(dumpAddress_ >= dump::kPageStep ? dumpAddress_ - dump::kPageStep : 0);
}

void DumpDataModel::DrawDumpFrame() {
  grid_.SetCols(16);
  // Cutting back to the header row discards the old labels and bytes, so the rows added below
  // start again at row 1.
  grid_.SetRows(1);
  std::string format = " |";
  for (unsigned c = 0; c < 16; ++c) format += FormatText("^%02X|", c);
  // Without the last bar 17 pieces remain, the blank label heading and 00 to 0F, and
  // SetFormatString widens the grid from 16 to 17 columns.
  format.pop_back();
  grid_.SetFormatString(format);
  grid_.SetColWidth(-1, dump::kColumnTwips);
  grid_.SetColWidth(0, dump::kLabelColumnTwips);
  // Address 1234 has page base 1230, so the labels run from 001230 to 001320.
  for (uint32_t r = 0; r < 16; ++r) grid_.AddItem(FormatText("%06X", PageBase() + 16 * r));
}

void DumpDataModel::ShowDumpPage() {
  lastRead_ = ReadDumpPage(console_, source_, dumpAddress_);
  const auto& bytes = lastRead_.data.bytes;
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) {
      grid_.SetTextMatrix(
          r, c, FormatText("%02X", unsigned(bytes[std::size_t(16 * (r - 1) + (c - 1))])));
    }
  }
}

DumpPageOutcome ReadDumpPage(Console& console, DumpSource source, uint32_t address) {
  const bool device = source == DumpSource::kDevice;
  const CommandSpec& command = device ? cmd::kDumpDevice : cmd::kDumpBuffer;
  DumpPageOutcome read;
  read.data.source = source;
  read.data.pageBase = address & ~uint32_t(dump::kRowBytes - 1);
  const WireReply got =
      Exchange(console.Port(), command, EncodePageRequest(read.data.pageBase), read.data.bytes);
  read.data.received = got.got;
  read.status = StatusOf(got.status);
  if (!device) return read;
  const std::string_view head(reinterpret_cast<const char*>(read.data.bytes.data()),
                              dump::kVddErrorReply.size());
  if (head == dump::kVddErrorReply) {
    console.Tell(Notice::kDumpVddError, MessageKind::Plain);
    read.status = HandlerStatus::kVddError;
  } else if (head == dump::kVppErrorReply) {
    console.Tell(Notice::kDumpVppError, MessageKind::Plain);
    read.status = HandlerStatus::kVppError;
  }
  return read;
}

HandlerStatus DumpRefusal(Console& console) {
  const UnitState& state = console.Unit();
  if (!state.connected) return HandlerStatus::kNotConnected;
  if (!state.idle) return HandlerStatus::kBusy;
  if (KeyLockRefuses(console)) return HandlerStatus::kKeyLocked;
  return HandlerStatus::kOk;
}

}  // namespace ordevan
