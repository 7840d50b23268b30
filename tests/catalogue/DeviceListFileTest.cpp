#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/CatalogueFinder.h"
#include "catalogue/DeviceListFile.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using testing::ChoiceNamed;
using testing::EntryNamed;
using testing::TempDir;

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteRaw(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Record(int m, int c, int p, uint8_t pad = 0x00, uint8_t end = 0x0A) {
  return {'C',
          'L',
          uint8_t(m >> 8),
          uint8_t(m),
          uint8_t(c >> 8),
          uint8_t(c),
          uint8_t(p >> 8),
          uint8_t(p),
          pad,
          end};
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<DeviceListEntry> Entries(std::initializer_list<std::string_view> names) {
  std::vector<DeviceListEntry> v;
  for (auto n : names) v.push_back(EntryNamed(n));
  return v;
}

std::vector<fs::path> DirContents(const fs::path& dir) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
  return v;
}

TEST(DeviceListFile, FirstChoiceWritesTenBytes) {
  TempDir dir;
  ASSERT_TRUE(LoadDeviceList(dir.Path()).empty()) << "no file yet";
  ASSERT_TRUE(SaveDeviceList(dir.Path(), ChoiceNamed("S3F94C8")));
  const fs::path file = dir.Path() / "ListDevCombo.cvx";
  EXPECT_EQ(ReadAll(file),
            (std::vector<uint8_t>{0x43, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x0A}));
  const auto entries = LoadDeviceList(dir.Path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], EntryNamed("S3F94C8"));
  EXPECT_EQ(DeviceItemText(entries[0]), "  Samsung         S3F9XXX          S3F94C8");
  EXPECT_EQ(DirContents(dir.Path()), std::vector<fs::path>{"ListDevCombo.cvx"})
      << "no temporary file is left behind";
}

TEST(DeviceListFile, ProgramDirectoryWithTrailingSeparator) {
  TempDir dir;
  ASSERT_TRUE(SaveDeviceList(dir.WithSeparator(), ChoiceNamed("S3FM04D")));
  EXPECT_EQ(LoadDeviceList(dir.WithSeparator()), Entries({"S3FM04D"}));
}

TEST(DeviceListFile, SixChoicesKeepTheFiveNewest) {
  TempDir dir;
  for (auto name : {"S3P9228", "S3F9488", "S3F94C4", "S3F94C8", "S3FK11F", "MB9AF132K/L"})
    ASSERT_TRUE(SaveDeviceList(dir.Path(), ChoiceNamed(name)));
  EXPECT_EQ(LoadDeviceList(dir.Path()),
            Entries({"MB9AF132K/L", "S3FK11F", "S3F94C8", "S3F94C4", "S3F9488"}));
  EXPECT_EQ(fs::file_size(dir.Path() / "ListDevCombo.cvx"), 50u);
}

TEST(DeviceListFile, SameDeviceTwiceIsListedTwice) {
  TempDir dir;
  ASSERT_TRUE(SaveDeviceList(dir.Path(), ChoiceNamed("S3F4A0K")));
  ASSERT_TRUE(SaveDeviceList(dir.Path(), ChoiceNamed("S3F4A0K")));
  EXPECT_EQ(ReadAll(dir.Path() / "ListDevCombo.cvx"), Concat({Record(0, 4, 0), Record(0, 4, 0)}));
  const auto entries = LoadDeviceList(dir.Path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(DeviceItemText(entries[0]), DeviceItemText(entries[1]));
}

TEST(DeviceListFile, DamagedFilesLoadTheValidRecordsBeforeTheFirstBadOne) {
  struct Case {
    std::string_view what;
    std::vector<uint8_t> bytes;
    std::vector<DeviceChoice> expect;
  };
  const std::vector<uint8_t> a = Record(0, 0, 3), b = Record(0, 6, 1), f = Record(1, 0, 0);
  const Case cases[] = {
      {"empty", {}, {}},
      {"short", {'C', 'L', 0, 0, 0, 0, 0, 3, 0}, {}},
      {"garbage", std::vector<uint8_t>(64, 0xFF), {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, {}},
      {"valid then torn", Concat({a, {'C', 'L', 0, 0}}), {{0, 0, 3}}},
      {"no tag in the middle",
       Concat({a, Record(0, 6, 1), {'C', 'X', 0, 0, 0, 0, 0, 1, 0, 10}, b}),
       {{0, 0, 3}, {0, 6, 1}}},
      {"manufacturer outside", Concat({Record(2, 0, 0), a}), {}},
      {"manufacturer 0xFFFF", Concat({a, Record(0xFFFF, 0, 0), b}), {{0, 0, 3}}},
      {"core outside", Concat({Record(0, 7, 0), a}), {}},
      {"core outside its manufacturer", Concat({a, Record(1, 1, 0)}), {{0, 0, 3}}},
      {"product outside", Concat({a, Record(0, 0, 4), b}), {{0, 0, 3}}},
      {"product of the next core", Concat({Record(0, 1, 36)}), {}},
      {"second manufacturer", Concat({f, a}), {{1, 0, 0}, {0, 0, 3}}},
      {"odd filler bytes", Concat({Record(0, 0, 3, 0x7F, 0x00), b}), {{0, 0, 3}, {0, 6, 1}}},
      {"seven records",
       Concat({a, b, f, a, b, Record(0, 1, 0), Record(0, 1, 1)}),
       {{0, 0, 3}, {0, 6, 1}, {1, 0, 0}, {0, 0, 3}, {0, 6, 1}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteRaw(dir.Path() / "ListDevCombo.cvx", c.bytes);
    std::vector<DeviceListEntry> expect;
    for (DeviceChoice ch : c.expect)
      expect.push_back(*CatalogueEntry(ch.manufacturer, ch.core, ch.product));
    EXPECT_EQ(LoadDeviceList(dir.Path()), expect) << c.what;
  }
}

TEST(DeviceListFile, SavingKeepsReadableOldRecordsAndMendsTheirFiller) {
  struct Case {
    std::string_view what;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;  // behind the new first record
  };
  const std::vector<uint8_t> a = Record(0, 0, 3), b = Record(0, 6, 1);
  const Case cases[] = {
      {"empty", {}, {}},
      {"garbage", std::vector<uint8_t>(40, 'x'), {}},
      {"torn second record", Concat({a, {'C', 'L', 0}}), a},
      {"filler mended", Concat({Record(0, 0, 3, 0xEE, 0xFF), b}), Concat({a, b})},
      {"stops at a missing tag", Concat({a, {'X', 'L', 0, 0, 0, 0, 0, 3, 0, 10}, b}), a},
      // Saving only reads the framing; the reader stops at such a record.
      {"out-of-catalogue record kept", Concat({a, Record(9, 9, 9), b}),
       Concat({a, Record(9, 9, 9), b})},
      {"five old records: the oldest drops", Concat({a, b, a, b, Record(0, 1, 2)}),
       Concat({a, b, a, b})},
      {"seven old records", Concat({a, b, a, b, a, b, a}), Concat({a, b, a, b})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir.Path() / "ListDevCombo.cvx";
    WriteRaw(file, c.before);
    ASSERT_TRUE(SaveDeviceList(dir.Path(), {0, 4, 3})) << c.what;
    EXPECT_EQ(ReadAll(file), Concat({Record(0, 4, 3), c.after})) << c.what;
  }
}

TEST(DeviceListFile, ChoiceNamingNoDeviceIsNotWritten) {
  TempDir dir;
  const fs::path file = dir.Path() / "ListDevCombo.cvx";
  for (DeviceChoice bad : {DeviceChoice{0, 0, 4}, DeviceChoice{2, 0, 0}, DeviceChoice{0, 7, 0}})
    EXPECT_FALSE(SaveDeviceList(dir.Path(), bad));
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(SaveDeviceList(dir.Path(), ChoiceNamed("S3F94C8")));
  EXPECT_FALSE(SaveDeviceList(dir.Path(), {0, 1, 36}));
  EXPECT_EQ(ReadAll(file), Record(0, 0, 3));
}

TEST(DeviceListFile, FailedReplaceLeavesNothingBehind) {
  TempDir dir;
  // A directory in the file's place: the rename cannot succeed.
  fs::create_directory(dir.Path() / "ListDevCombo.cvx");
  fs::create_directory(dir.Path() / "ListDevCombo.cvx" / "keep");
  EXPECT_TRUE(LoadDeviceList(dir.Path()).empty());
  EXPECT_FALSE(SaveDeviceList(dir.Path(), ChoiceNamed("S3F94C8")));
  EXPECT_EQ(DirContents(dir.Path()), std::vector<fs::path>{"ListDevCombo.cvx"});
  EXPECT_TRUE(fs::exists(dir.Path() / "ListDevCombo.cvx" / "keep"));

  EXPECT_FALSE(SaveDeviceList(dir.Path() / "missing", ChoiceNamed("S3F94C8")));
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

TEST(DeviceListFile, WhatStandsUnderTheTemporaryNameIsNeverWrittenThrough) {
  struct Case {
    std::string_view what;
    void (*plant)(const fs::path& temp, const fs::path& outside);
    bool saved;
  };
  const Case cases[] = {
      {"a leftover of a crash", [](const fs::path& t, const fs::path&) { WriteRaw(t, {1, 2, 3}); },
       true},
#ifndef _WIN32  // links and pipes in the file system: POSIX
      {"a link to another file",
       [](const fs::path& t, const fs::path& o) { fs::create_symlink(o, t); }, true},
      {"a pipe", [](const fs::path& t, const fs::path&) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); },
       true},
#endif
      // Root cannot write a file where a directory stands.
      {"a directory",
       [](const fs::path& t, const fs::path&) { fs::create_directories(t / "keep"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, elsewhere;
    const fs::path file = dir.Path() / "ListDevCombo.cvx";
    const fs::path outside = elsewhere.Path() / "precious";
    WriteRaw(outside, {'k', 'e', 'e', 'p'});
    ASSERT_TRUE(SaveDeviceList(dir.Path(), ChoiceNamed("S3F94C8")));
    c.plant(dir.Path() / "ListDevCombo.cvx.tmp", outside);
    std::error_code error;
    EXPECT_EQ(SaveDeviceList(dir.Path(), ChoiceNamed("S3FM04D"), &error), c.saved);
    EXPECT_EQ(ReadAll(outside), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    if (c.saved) {
      EXPECT_EQ(ReadAll(file), Concat({Record(0, 6, 1), Record(0, 0, 3)}));
      EXPECT_EQ(DirContents(dir.Path()), std::vector<fs::path>{"ListDevCombo.cvx"});
    } else {
      EXPECT_TRUE(error) << "the reason is kept for the operator";
      EXPECT_EQ(ReadAll(file), Record(0, 0, 3)) << "the old list stays as it was";
      EXPECT_TRUE(fs::exists(dir.Path() / "ListDevCombo.cvx.tmp" / "keep"));
    }
  }
}

// Windows refuses to replace a file another program holds open without sharing its deletion,
// as a plain stream does.
#ifndef _WIN32
TEST(DeviceListFile, ReplacingKeepsTheOldFileUntilTheNewOneIsComplete) {
  TempDir dir;
  const fs::path file = dir.Path() / "ListDevCombo.cvx";
  ASSERT_TRUE(SaveDeviceList(dir.Path(), ChoiceNamed("S3F94C8")));
  // A reader holding the old file keeps seeing the old, whole contents: the new list is a new
  // file renamed into place, not the old one truncated and rewritten.
  std::ifstream held(file, std::ios::binary);
  ASSERT_TRUE(SaveDeviceList(dir.Path(), ChoiceNamed("S3FM04D")));
  const std::vector<uint8_t> seen{std::istreambuf_iterator<char>(held), {}};
  EXPECT_EQ(seen, Record(0, 0, 3));
  EXPECT_EQ(ReadAll(file), Concat({Record(0, 6, 1), Record(0, 0, 3)}));
}
#endif

TEST(DeviceListRecords, PushPutsTheNewestFirstAndKeepsFive) {
  const DeviceChoice n{0, 6, 4};
  const DeviceChoice o[] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 1, 0}, {0, 1, 1}};
  struct Case {
    std::size_t older;
    std::vector<DeviceChoice> expect;
  };
  const Case cases[] = {
      {0, {n}},
      {1, {n, o[0]}},
      {4, {n, o[0], o[1], o[2], o[3]}},
      {5, {n, o[0], o[1], o[2], o[3]}},
      {6, {n, o[0], o[1], o[2], o[3]}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PushDeviceChoice(std::span(o, c.older), n), c.expect) << c.older;
  const DeviceChoice same[] = {n};
  EXPECT_EQ(PushDeviceChoice(same, n), (std::vector<DeviceChoice>{n, n}));
}

TEST(DeviceListRecords, SerializeAndParseAgree) {
  const std::vector<DeviceChoice> choices = {{0, 0, 3}, {1, 0, 0}, {0x1234, 0xABCD, 0x00FF}};
  const auto bytes = SerializeDeviceList(choices);
  EXPECT_EQ(bytes, Concat({Record(0, 0, 3), Record(1, 0, 0), Record(0x1234, 0xABCD, 0x00FF)}));
  EXPECT_EQ(ParseDeviceListRecords(bytes, 5), choices);
  EXPECT_EQ(ParseDeviceListRecords(bytes, 2), (std::vector<DeviceChoice>{{0, 0, 3}, {1, 0, 0}}));
  EXPECT_TRUE(EntriesForChoices(choices).size() == 2) << "the third names no device";
}

}  // namespace
}  // namespace ordevan
