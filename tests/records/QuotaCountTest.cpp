// A sealed job's quota count and its anchor, the unit's own success counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "records/QuotaCount.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

// Checks the arithmetic of a job's quota first and then the QuotaCount that keeps it in a file.
// AnchorQuota brings a kept count up to the unit's success counter, and CountCycle adds one
// finished cycle; both return the parts used and the counter value they now rest on. QuotaCount
// objects on one folder share a file with an entry per package, and Begin has to succeed before a
// cycle is counted.
TEST(QuotaCount, TheAnchorNeverGivesPartsBack) {
  struct Case {
    const char* what;
    std::optional<QuotaState> kept;
    uint32_t unitSuccess;
    QuotaState count;
  };
  const Case cases[] = {
      {"no count kept: every part the unit counted", std::nullopt, 40, {40, 40}},
      {"the unit as the count left it", QuotaState{16, 100}, 100, {16, 100}},
      {"parts passed since, by an older copy of the count or elsewhere", QuotaState{16, 100}, 124,
       {40, 124}},
      {"the counters cleared: the count stays", QuotaState{16, 100}, 0, {16, 0}},
      {"cleared and counted up again below the old anchor", QuotaState{16, 100}, 8, {16, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(AnchorQuota(c.kept, c.unitSuccess), c.count) << c.what;
  // A cycle counts the larger of the unit's counter and its own results.
  EXPECT_EQ(CountCycle({16, 100}, 108, 8), (QuotaState{24, 108}));
  // The counter rose by 4 but the results show 8 parts, so 16 + 8 = 24. After a clearing the
  // counter is taken from zero: 5 against 3 results gives 16 + 5 = 21.
  EXPECT_EQ(CountCycle({16, 100}, 104, 8), (QuotaState{24, 104})) << "the results say more";
  EXPECT_EQ(CountCycle({16, 100}, 110, 8), (QuotaState{26, 110})) << "the counter says more";
  EXPECT_EQ(CountCycle({16, 100}, 5, 3), (QuotaState{21, 5})) << "cleared during the cycle";
}

TEST(QuotaCount, TheCountIsKeptPerPackageAndADamagedFileStopsIt) {
  testing::TempDir dir;
  const std::string folder = dir.WithSeparator();
  std::string error;
  QuotaCount a(folder, std::string(64, 'a'), 100), b(folder, std::string(64, 'b'), 50);
  ASSERT_TRUE(a.Begin(10, error)) << error;
  ASSERT_TRUE(b.Begin(10, error)) << error;
  ASSERT_TRUE(a.AfterCycle(18, 8, error)) << error;
  EXPECT_EQ(a.Used(), 18u);
  // 10 parts at Begin and 8 from the cycle make 18 used, which leaves exactly 82 of 100.
  EXPECT_TRUE(a.RoomFor(82));
  EXPECT_FALSE(a.RoomFor(83));
  QuotaCount again(folder, std::string(64, 'a'), 100);
  ASSERT_TRUE(again.Begin(18, error)) << error;
  EXPECT_EQ(again.Used(), 18u);
  EXPECT_TRUE(again.Note().empty()) << again.Note();
  QuotaCount other(folder, std::string(64, 'b'), 50);
  ASSERT_TRUE(other.Begin(18, error)) << error;
  EXPECT_EQ(other.Used(), 18u) << "the unit's 8 parts for the other job count here too";

  // Readable JSON with an impossible count must stop the job just as unreadable text does, since
  // starting from zero would give used parts back.
  std::ofstream(folder + std::string(kQuotaFileName)) << "{\"" << std::string(64, 'a')
                                                        << "\": {\"used\": -1}}";
  QuotaCount damaged(folder, std::string(64, 'a'), 100);
  EXPECT_FALSE(damaged.Begin(18, error));
  EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
  std::ofstream(folder + std::string(kQuotaFileName)) << "not json";
  EXPECT_FALSE(damaged.Begin(18, error));
  EXPECT_EQ(testing::ReadAll(folder + std::string(kQuotaFileName)), "not json")
      << "a damaged count is left for a person to look at";
}

}  // namespace
}  // namespace ordevan
