#pragma once
// An S-record reader written to be obviously right rather than fast: the text split into
// white-space separated tokens, each checked and taken in turn, every address given kept in a
// table. The one-pass reader is compared with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReferenceHexReader.h"
#include "imagefiles/DataFileProblem.h"

namespace ordevan::testing {

struct ReferenceSRecordResult {
  DataFileFault fault = DataFileFault::kNone;
  uint64_t record = 0;   // the record at fault, from 1
  uint64_t address = 0;  // past the bound or given twice
  std::optional<std::vector<uint8_t>> image;
  std::string name;
};

inline ReferenceSRecordResult ReferenceReadSRecords(std::string_view text, uint64_t bound) {
  using reference::Digit;
  using F = DataFileFault;
  static const std::size_t widths[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  ReferenceSRecordResult r;
  std::vector<int> image;  // -1 where nothing was given
  uint64_t record = 0, dataRecords = 0;
  bool named = false;
  auto refuse = [&](F fault, uint64_t address = 0) {
    ReferenceSRecordResult out;
    out.fault = fault;
    out.record = record;
    out.address = address;
    return out;
  };
  // The first character of token[from, to) that is no digit decides: none there (the token
  // too short) is a record cut short.
  auto digitFault = [](std::string_view token, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (i >= token.size()) return F::kShortRecord;
      if (Digit(token[i]) < 0) return F::kNotHexDigit;
    }
    return F::kNone;
  };
  for (std::string_view token : reference::Tokens(text)) {
    ++record;
    if (token[0] != 'S') return refuse(F::kNotARecord);
    if (token.size() < 2) return refuse(F::kShortRecord);
    if (token[1] < '0' || token[1] > '9') return refuse(F::kNotARecord);
    const unsigned type = unsigned(token[1] - '0');
    if (widths[type] == 0) return refuse(F::kUnknownType);
    if (const F f = digitFault(token, 2, 4); f != F::kNone) return refuse(f);
    const std::size_t count = std::size_t(Digit(token[2]) * 16 + Digit(token[3]));
    const std::size_t width = widths[type];
    if (count < width + 1) return refuse(F::kCountTooSmall);
    const std::size_t chars = 4 + 2 * count;
    if (const F f = digitFault(token, 4, chars); f != F::kNone) return refuse(f);
    if (token.size() > chars) return refuse(F::kLongRecord);
    std::vector<uint8_t> bytes;  // address, data, checksum
    unsigned sum = unsigned(count);
    for (std::size_t i = 4; i < chars; i += 2) {
      bytes.push_back(uint8_t(Digit(token[i]) * 16 + Digit(token[i + 1])));
      sum += bytes.back();
    }
    if ((sum & 0xFF) != 0xFF) return refuse(F::kBadChecksum);
    uint64_t address = 0;
    for (std::size_t i = 0; i < width; ++i) address = address << 8 | bytes[i];
    const std::vector<uint8_t> data(bytes.begin() + long(width), bytes.end() - 1);
    if (type >= 1 && type <= 3) {
      ++dataRecords;
      if (data.empty()) continue;
      if (address + data.size() > bound) return refuse(F::kPastBound, address);
      if (image.size() < address + data.size()) image.resize(address + data.size(), -1);
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (image[address + i] >= 0) return refuse(F::kOverlap, address + i);
      }
      for (std::size_t i = 0; i < data.size(); ++i) image[address + i] = data[i];
    } else if (type == 5 || type == 6) {
      if (address != dataRecords % (uint64_t(1) << (8 * width))) return refuse(F::kBadCount);
    } else if (type >= 7) {
      break;
    } else if (!named) {
      named = true;
      std::size_t length = data.size();
      while (length > 0 && data[length - 1] == 0) --length;
      r.name.assign(data.begin(), data.begin() + long(length));
    }
  }
  record = 0;
  if (image.empty()) return refuse(F::kNoData);
  if (image.size() == 1) return refuse(F::kEndsAtZero);
  r.image.emplace();
  for (int b : image) r.image->push_back(b < 0 ? 0xFF : uint8_t(b));
  return r;
}

}  // namespace ordevan::testing
