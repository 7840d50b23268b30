#pragma once
// Helpers of the image file tests: records built by hand, files in a scratch directory, and a
// sink that writes down everything the operations tell the console.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "console/ImageFileSink.h"

namespace ordevan::testing {

// One Intel hex record with a correct checksum, upper-case, no line end.
inline std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  static const char* digits = "0123456789ABCDEF";
  std::vector<uint8_t> bytes{uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(uint8_t(-sum));
  std::string text = ":";
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

// One S-record of `type` (0-9) with a correct count and checksum, upper-case, no line end.
// The address takes as many bytes as the type has (S4 is given 2).
inline std::string SRecord(unsigned type, uint32_t address, const std::vector<uint8_t>& data) {
  static const char* digits = "0123456789ABCDEF";
  static const std::size_t widths[10] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
  const std::size_t width = widths[type % 10];
  std::vector<uint8_t> bytes{uint8_t(width + data.size() + 1)};
  for (std::size_t i = width; i-- > 0;) bytes.push_back(uint8_t(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(uint8_t(~sum));
  std::string text = "S" + std::to_string(type % 10);
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

inline std::vector<uint8_t> Bytes(std::size_t n, uint8_t first, uint8_t step = 1) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i * step);
  return v;
}

inline std::string Lines(std::initializer_list<std::string> lines, const char* end = "\r\n") {
  std::string text;
  for (const auto& l : lines) text += l + end;
  return text;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}
inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& content) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
}
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything in the directory, by name.
inline std::vector<std::string> DirectoryNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Stands in for the console: the log lines, and every call in order as text.
class RecordingSink final : public ImageFileSink {
 public:
  // Bound form values: what the controls show. TakeFormValues copies them into the texts the
  // operation works on, ShowFormValues the other way, like the window's data exchange.
  DataInformationTexts* texts = nullptr;
  DataInformationTexts controls;

  std::vector<std::string> log;
  std::vector<std::string> events;
  std::vector<std::string> errors;  // the message boxes with the error icon

  void Log(std::string_view text) override {
    log.emplace_back(text);
    events.push_back("log " + std::string(text));
  }
  void TakeFormValues() override {
    events.push_back("take");
    if (texts) *texts = controls;
  }
  void ShowFormValues() override {
    events.push_back("show");
    if (texts) controls = *texts;
  }
  void ShowProgress(const ProgressEvent& e) override {
    switch (e.phase) {
      case ProgressPhase::kBegin: events.push_back("begin " + e.text); break;
      case ProgressPhase::kUpdate:
        events.push_back("pos " + std::to_string(e.percent) + " " + e.text);
        break;
      case ProgressPhase::kEnd: events.push_back("end"); break;
    }
  }
  void ShowError(std::string_view text) override { errors.emplace_back(text); }

  std::vector<std::string> Progress() const {
    std::vector<std::string> p;
    for (const auto& e : events) {
      if (e.rfind("begin", 0) == 0 || e.rfind("pos", 0) == 0 || e == "end") p.push_back(e);
    }
    return p;
  }
};

}  // namespace ordevan::testing
