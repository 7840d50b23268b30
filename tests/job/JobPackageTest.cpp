// The package's container: one canonical ustar form, read back exactly, everything else refused.
#include <cstdlib>
#include <fstream>

#include "job/JobPackage.h"
#include "support/TempDir.h"
#include "tests/job/SealFixture.h"

namespace ordevan::jobtest {
namespace {

using job::ContainerFault;

TEST(JobPackage, WhatIsWrittenIsReadBackExactly) {
  const Bytes small = Pattern(1, 0), block = Pattern(512, 1), more = Pattern(1300, 2);
  // 100 characters fit the name field; longer names go partly into the prefix.
  const std::string longName = "files/" + std::string(120, 'd') + "/" + std::string(100, 'n');
  const std::vector<job::PackageEntry> entries = {
      {"a", small}, {"files/" + std::string(94, 'x'), block}, {longName, more}, {"empty", {}}};
  std::string error;
  const Bytes package = job::WritePackage(entries, error);
  ASSERT_FALSE(package.empty()) << error;
  EXPECT_EQ(package.size() % 512, 0u);
  const job::ContainerRead read = job::ReadPackage(package);
  ASSERT_FALSE(read.refusal) << read.refusal->why;
  ASSERT_EQ(read.entries.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read.entries[i].name, entries[i].name);
    EXPECT_TRUE(std::equal(read.entries[i].bytes.begin(), read.entries[i].bytes.end(),
                           entries[i].bytes.begin(), entries[i].bytes.end()));
  }
}

TEST(JobPackage, TarListsAndUnpacksIt) {
  testing::TempDir dir;
  const Bytes content = Pattern(777, 5);
  std::string error;
  const Bytes package =
      job::WritePackage({{"manifest", content}, {"files/images/app.hex", content}}, error);
  const auto path = dir.Path() / "p.ojob";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
  const std::string unpack = "tar -xf '" + path.string() + "' -C '" + dir.Path().string() + "'";
  ASSERT_EQ(std::system(unpack.c_str()), 0);
  std::ifstream in(dir.Path() / "files/images/app.hex", std::ios::binary);
  const Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, content);
}

TEST(JobPackage, AHeaderNotAsTheConsoleWritesItIsRefused) {
  const Bytes content = BytesOf("x");
  std::string error;
  const Bytes good = job::WritePackage({{"a", content}}, error);
  struct Case {
    const char* what;
    std::array<uint8_t, 512> header;
  };
  auto withField = [&](std::size_t at, const std::string& text) {
    auto h = RawHeader("a", OctalSize(1));
    std::memcpy(h.data() + at, text.data(), text.size());
    // The checksum made right again: only the canonical form tells.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    std::snprintf(reinterpret_cast<char*>(h.data() + 148), 7, "%06o", sum);
    return h;
  };
  const Case cases[] = {
      {"a time", withField(136, "14000000000")},
      {"an owner", withField(265, "root")},
      {"another mode", withField(100, "0000755")},
      {"a prefix split where the console does not split", withField(345, "files")},
  };
  for (const Case& c : cases) {
    Bytes package(good.begin(), good.end());
    std::copy(c.header.begin(), c.header.end(), package.begin());
    const job::ContainerRead read = job::ReadPackage(package);
    ASSERT_TRUE(read.refusal) << c.what;
    EXPECT_EQ(read.refusal->fault, ContainerFault::kDamaged) << c.what;
  }
  Bytes padded = good;
  padded[512 + 1] = 1;
  EXPECT_EQ(job::ReadPackage(padded).refusal->fault, ContainerFault::kDamaged);
}

TEST(JobPackage, NamesNoFolderOnAnySystemCanHoldAreRefused) {
  for (const char* bad : {"/abs", "a/../b", "..", "a//b", "./a", "a/", "a\\b", "c:x", "a\nb", ""}) {
    EXPECT_TRUE(job::EntryNameProblem(bad)) << bad;
  }
  EXPECT_TRUE(job::EntryNameProblem(std::string(101, 'n'))) << "no folder to split at";
  EXPECT_TRUE(job::EntryNameProblem(std::string(156, 'p') + "/n")) << "a prefix too long";
  EXPECT_FALSE(job::EntryNameProblem(std::string(155, 'p') + "/" + std::string(99, 'n')));
  EXPECT_FALSE(job::EntryNameProblem("files/my image (v2).hex"));
}

TEST(JobPackage, MoreEntriesThanAPackageHoldsAreRefused) {
  const Bytes content = BytesOf("x");
  std::vector<job::PackageEntry> entries;
  for (std::size_t i = 0; i <= job::kMaxPackageEntries; ++i) {
    entries.push_back({"f" + std::to_string(i), content});
  }
  std::string error;
  EXPECT_TRUE(job::WritePackage(entries, error).empty());
  entries.pop_back();
  Bytes package = job::WritePackage(entries, error);
  ASSERT_FALSE(package.empty()) << error;
  package = Appended(package, RawHeader("f999", OctalSize(1)), content);
  EXPECT_EQ(job::ReadPackage(package).refusal->fault, ContainerFault::kTooMany);
}

}  // namespace
}  // namespace ordevan::jobtest
