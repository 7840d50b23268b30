// The one percentage and its text, and the scope that opens and closes the indicator.
#include <gtest/gtest.h>

#include <vector>

#include "console/Progress.h"

namespace ordevan {
namespace {

// The number is padded to two places, so the text for 0 to 99 keeps one length under a given name:
// "Read  5%" and "Read 50%" both take 8 characters, and only 100 adds a ninth.
TEST(PercentText, KeepsItsWidth) {
  EXPECT_EQ(PercentText("Checksum", 0), "Checksum  0%");
  EXPECT_EQ(PercentText("Checksum", 9), "Checksum  9%");
  EXPECT_EQ(PercentText("Checksum", 10), "Checksum 10%");
  EXPECT_EQ(PercentText("Read", 5), "Read  5%");
  EXPECT_EQ(PercentText("Read", 50), "Read 50%");
  EXPECT_EQ(PercentText("Read", 100), "Read 100%");
}

TEST(Percent, RoundsDownCapsAndNeverDividesByZero) {
  struct Case {
    uint64_t done, total;
    int percent;
  };
  // 511 of 4095 is 12.48 and gives 12, a count past the total stays at 100, and a total of 0
  // counts as finished. The last row would overflow if 0x7FFFFFFF were multiplied by 100 in 32
  // bits.
  const Case cases[] = {{0, 4096, 0},         {511, 4095, 12},       {4095, 4095, 100},
                        {5000, 4095, 100},    {1, 0, 100},           {0, 0, 100},
                        {0xFFFFFFFFu, 0xFFFFFFFFu, 100}, {0x7FFFFFFFu, 0xFFFFFFFEu, 50}};
  for (const Case& c : cases) {
    EXPECT_EQ(Percent(c.done, c.total), c.percent) << c.done << " of " << c.total;
  }
}

class Recorder : public ProgressSink {
 public:
  void ShowProgress(const ProgressEvent& e) override { events.push_back(e); }
  std::vector<ProgressEvent> events;
};

TEST(ProgressScope, UpdatesOnlyOnChangeAndEndsOnEveryWayOut) {
  // The recorder is declared outside the block so that it outlives the scope, whose end sends the
  // last event.
  Recorder r;
  {
    ProgressScope p(r, Operation::kDownload, "Download    ");
    p.Show(0, PercentText("Download", 0));
    // Repeating the same percentage and text adds no event, so three calls plus the begin and the
    // end make four.
    p.Show(0, PercentText("Download", 0));
    p.Show(12, PercentText("Download", 12), 512, 4096);
  }
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(r.events[0].phase, ProgressPhase::kBegin);
  EXPECT_EQ(r.events[0].text, "Download    ");
  EXPECT_EQ(r.events[1].text, "Download  0%");
  EXPECT_EQ(r.events[2].percent, 12);
  EXPECT_EQ(r.events[2].done, 512u);
  EXPECT_EQ(r.events[3].phase, ProgressPhase::kEnd);
  for (const ProgressEvent& e : r.events) EXPECT_EQ(e.operation, Operation::kDownload);
}

}  // namespace
}  // namespace ordevan
