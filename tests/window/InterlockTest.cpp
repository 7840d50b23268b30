// Outside production mode, Program, Verify, Erase and Blank Check ask first where the unit may
// not hold what the window shows: no device selected, a Download that did not complete, or the
// unit's range and checksum other than the file's. No sends nothing; yes runs the operation,
// and its record says the image did not match.
#include <gtest/gtest.h>

#include <QLabel>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "SimWindowFixture.h"
#include "catalogue/Catalogue.h"
#include "support/FileText.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

// One reason to ask, with the steps that bring it about. The three flags say what the test does
// before the operations, and `why` is the end of the line that the question must contain.
struct Cause {
  const char* name;
  bool selectDevice;
  bool openFile;
  bool failedDownload;
  const char* why;
  bool mismatch;  // the record's image_mismatch
};

// GoogleTest finds this by argument-dependent lookup and names the row in its output; without it
// the struct would be printed as raw bytes.
void PrintTo(const Cause& cause, std::ostream* out) { *out << cause.name; }

// The third row opens a file but never downloads it, so the unit still holds something else. Its
// text starts at the comma because the unit's own range and checksum come before it and are not
// checked.
const Cause kCauses[] = {
    {"no device selected", false, false, false, "- no device is selected", true},
    {"a Download that did not complete", true, true, true,
     "- the last Download did not complete: the unit's buffer may hold an incomplete image", true},
    {"the unit's range and checksum differ from the file's", true, true, false,
     ", the file is 00000000-000003FF with checksum FE00", true},
};

class InterlockTest : public SimWindowTest, public ::testing::WithParamInterface<Cause> {
 protected:
  void Configure(StartOptions& options) override { options.recordFile = Records().string(); }
  fs::path Records() const { return dir_.Path() / "records.jsonl"; }

  // Counts over everything the simulator has received since it started, not since the last
  // NewKeywords, so an expected count includes packets from earlier steps.
  int Packets(const std::string& keyword) {
    int n = 0;
    for (const auto& f : sim_.Received()) {
      if (f.kind == unitsim::FrameKind::kPacket && f.keyword == keyword) ++n;
    }
    return n;
  }
  // A failed ASSERT in here leaves only this helper; the calling test goes on.
  void SelectDeviceAndFile(bool device, bool file) {
    if (device) {
      dialogs_.selectDevice = [](QWidget*) { return ChoiceByDisplayName("S3F94C8"); };
      Key(Qt::Key_F3);
      ASSERT_EQ(EditText(ctl::kSettingDevice), "S3F94C8");
    }
    if (file) {
      dialogs_.dataFile = [](QWidget*) {
        return std::optional<ChosenDataFile>(QString::fromLatin1(ORDEVAN_SOURCE_DIR "/examples/demo.hex"));
      };
      Key(Qt::Key_O, Qt::ControlModifier);
      ASSERT_EQ(EditText(ctl::kChecksum), "FE00");
    }
  }
};

TEST_P(InterlockTest, TheOperationAsksFirstAndANoSendsNothing) {
  const Cause& c = GetParam();
  Connect();
  ModalAnswerer modals;
  QStringList boxes;
  modals.Expect(QStringLiteral("message_box"), KeepText(boxes));
  SelectDeviceAndFile(c.selectDevice, c.openFile);
  if (c.failedDownload) {
    // The fault makes the Download fail after its packet has reached the unit, which leaves the
    // state that the second row describes.
    sim_.MutateFaults([](unitsim::Faults& f) {
      f.wrongSumAtBlock = 1;
      f.wrongSumKeyword = "DOWNLOAD";
    });
    Key(Qt::Key_F4);
    ASSERT_EQ(Packets("DOWNLOAD"), 1);
    // Switched off again, so that the operations below meet a unit without the fault and only the
    // memory of the failed Download is left.
    sim_.MutateFaults([](unitsim::Faults& f) { f.wrongSumAtBlock = 0; });
  }
  std::vector<std::string> questions;
  // Returning false is the operator's No. The questions are kept so that both their number and
  // their wording can be checked.
  dialogs_.interlock = [&](QWidget*, const std::string& question) {
    questions.push_back(question);
    return false;
  };
  const struct {
    Qt::Key key;
    const char* keyword;
    const char* title;
  } operations[] = {{Qt::Key_F5, "PROGRAM", "Program"},
                    {Qt::Key_F6, "VERIFY", "Verify"},
                    {Qt::Key_F7, "ERASE", "Erase"},
                    {Qt::Key_F8, "BLANKCHECK", "Blank Check"}};
  for (const auto& o : operations) {
    SCOPED_TRACE(o.title);
    // Called for its effect: it uses up the keywords received so far, so the check further down
    // sees only what this operation sent.
    NewKeywords();
    questions.clear();
    Key(o.key);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].starts_with(std::string(o.title) +
                                         " may not work on what the window shows:\r\n"))
        << questions[0];
    // The line break is part of the search, so the reason must stand at the end of its line.
    EXPECT_NE(questions[0].find(std::string(c.why) + "\r\n"), std::string::npos) << questions[0];
    EXPECT_EQ(NewKeywords(), Lines{});
    EXPECT_TRUE(Frame().ActivityPane()->text().startsWith(
        QStringLiteral("%1: not run, nothing was sent").arg(QString::fromLatin1(o.title))))
        << Frame().ActivityPane()->text().toStdString();
  }
  // A refused Program must leave no record either, or the file would report an operation that
  // never ran.
  EXPECT_EQ(ordevan::testing::ReadAll(Records()).find("\"operation\":\"program\""), std::string::npos);

  dialogs_.interlock = [&](QWidget*, const std::string&) { return true; };
  Key(Qt::Key_F5);
  // The count covers the whole session, so 1 means that this Program was sent and also that the
  // refused one was not.
  EXPECT_EQ(Packets("PROGRAM"), 1);
  std::ifstream in(Records());
  std::string program;
  // Keeps the last matching line. If there is none, the string stays empty and the check below
  // fails.
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"operation\":\"program\"") != std::string::npos) program = line;
  }
  EXPECT_NE(program.find(c.mismatch ? "\"image_mismatch\":true" : "\"image_mismatch\":false"),
            std::string::npos)
      << program;
}

INSTANTIATE_TEST_SUITE_P(Causes, InterlockTest, ::testing::ValuesIn(kCauses),
                         [](const ::testing::TestParamInfo<Cause>& info) {
                           // A test name may hold only letters, digits and underscores, so the
                           // rest is dropped: "no device selected" becomes "nodeviceselected". The
                           // cast matters because isalnum is undefined for negative char values.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// Nothing to ask where the unit holds what the window shows.
class InterlockQuietTest : public SimWindowTest {};

TEST_F(InterlockQuietTest, AUnitHoldingTheFileIsNotAsked) {
  Connect();
  dialogs_.selectDevice = [](QWidget*) { return ChoiceByDisplayName("S3F94C8"); };
  Key(Qt::Key_F3);
  dialogs_.dataFile = [](QWidget*) {
    return std::optional<ChosenDataFile>(QString::fromLatin1(ORDEVAN_SOURCE_DIR "/examples/demo.hex"));
  };
  Key(Qt::Key_O, Qt::ControlModifier);
  // This Download completes, so the unit now holds the file's range and checksum and no reason to
  // ask is left.
  Key(Qt::Key_F4);
  NewKeywords();
  Key(Qt::Key_F5);
  EXPECT_EQ(dialogs_.interlockAsked, 0);
  const Lines keywords = NewKeywords();
  // The PROGRAM keyword shows that the operation really ran; without this check, a key that did
  // nothing would pass as well.
  EXPECT_NE(std::find(keywords.begin(), keywords.end(), "PROGRAM"), keywords.end());
}

}  // namespace
}  // namespace ordevan::ui::testing
