// The window's audit trail: a password change, a counter clear and a key-lock switch each leave
// their outcome in the record file, never a password.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "SimWindowFixture.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;

class AuditTrailTest : public SimWindowTest {
 protected:
  // The record file lies in the test's own directory, so the line counts below start from nothing.
  void Configure(StartOptions& options) override { options.recordFile = Records().string(); }
  fs::path Records() const { return dir_.Path() / "records.jsonl"; }

  // A record file that does not exist gives an empty list, just as an empty one does. A line that
  // is not valid JSON makes parse throw, which fails the test.
  std::vector<nlohmann::json> Lines() {
    std::vector<nlohmann::json> lines;
    std::ifstream in(Records());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // The raw bytes, unparsed, so that the password search also covers fields the test does not know
  // by name.
  std::string Text() {
    std::ifstream in(Records(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Clicks 6 pixels in from the left edge at half height; without a position QTest would click the
  // centre.
  void Click(int id) {
    QWidget* w = View().Control(id);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
  }
};

TEST_F(AuditTrailTest, AccessChangesAreRecordedWithTheirOutcomeAndNoPassword) {
  Connect();
  // A Clear Count left without a press told the unit nothing: nothing to record.
  dialogs_.clearCount = [](QWidget*, const PasswordPress&) {};
  Click(ctl::kClearCount);
  EXPECT_TRUE(Lines().empty());

  ModalAnswerer modals;
  QStringList boxes;
  modals.Expect(QStringLiteral("message_box"), KeepText(boxes));
  dialogs_.passwordChange = [](QWidget*, const PasswordChangePress& change) {
    std::string current = "GUESSED", next = "NEWSECRT";
    change(current, next);
  };
  Click(ctl::kPasswordChange);
  dialogs_.clearCount = [](QWidget*, const PasswordPress& clear) {
    std::string password = "SIMTEST";
    clear(password);
  };
  Click(ctl::kClearCount);
  dialogs_.keyLock = [](QWidget*, const std::function<std::string()>&,
                        const PasswordPress& press) {
    std::string password = "SIMTEST";
    press(password);
  };
  Click(ctl::kKeyLock);
  // Stops here if the switch did not reach the unit, since the "on" record checked below would
  // then mean nothing.
  ASSERT_EQ(sim_.State().keyLock, 1);

  const std::vector<nlohmann::json> lines = Lines();
  // Three presses, three lines: the Clear Count left without a press adds none. It has to be an
  // ASSERT, because the loop below indexes expected[] by the number of lines.
  ASSERT_EQ(lines.size(), 3u) << Text();
  // In the order of the clicks. The first row is the attempt with the wrong current password, so a
  // refusal leaves a record too.
  const struct {
    const char* operation;
    const char* outcome;
    const char* status;
  } expected[] = {{"change-password", "failed", "refused"},
                  {"clear-count", "ok", "ok"},
                  {"key-lock", "ok", "ok"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]["operation"], expected[i].operation);
    EXPECT_EQ(lines[i]["outcome"], expected[i].outcome);
    EXPECT_EQ(lines[i]["status"], expected[i].status);
    // Time and host vary from run to run, so their presence is all that is checked.
    EXPECT_TRUE(lines[i].contains("time"));
    EXPECT_TRUE(lines[i].contains("host"));
  }
  EXPECT_EQ(lines[2]["key_lock"], "on");
  for (const char* secret : {"GUESSED", "NEWSECRT", "SIMTEST"}) {
    EXPECT_EQ(Text().find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
