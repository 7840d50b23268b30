#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "AccessFixture.h"
#include "access/Counters.h"
#include "access/KeyLock.h"
#include "access/Passwords.h"
#include "access/Secret.h"
#include "imagefiles/ReadBuffer.h"

namespace ordevan {
namespace {

using testing::ConnectFresh;
using testing::SimConsole;

TEST(Secrets, WipeOverwritesEveryByteTheStringOwns) {
  std::string text = "a password long enough to live outside the string object";
  text.resize(10);  // the rest lingers in the spare capacity
  const char* bytes = text.data();
  // Taken before the wipe, together with the pointer. The string is empty afterwards, so its size
  // could no longer tell how many bytes to check.
  const std::size_t capacity = text.capacity();
  WipeSecret(text);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), bytes);  // the same buffer, so reading it below is reading the string's
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(Secrets, EveryPressLeavesItsTextsWiped) {
  SimConsole s;
  ConnectFresh(s);
  struct Case {
    const char* name;
    std::function<void(std::string&, std::string&)> press;
    bool takesBoth;
  };
  Console& c = s.Con();
  uint8_t lockState = 0;
  const Case cases[] = {
      {"change, refused", [&](std::string& a, std::string& b) { ChangePassword(c, a, b); },
       true},
      {"check", [&](std::string& a, std::string&) { CheckPassword(c, a); }, false},
      {"clear count, refused", [&](std::string& a, std::string&) { ClearCount(c, a); },
       false},
      {"key lock", [&](std::string& a, std::string&) { SwitchKeyLock(c, lockState, a); }, false},
      {"change, too long",
       [&](std::string& a, std::string& b) {
         a += "123456789";
         ChangePassword(c, a, b);
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string first = "WRONGPW", second = "NEWPW";
    k.press(first, second);
    EXPECT_TRUE(first.empty());
    if (k.takesBoth) {
      EXPECT_TRUE(second.empty());
    }
  }
  // Not connected: nothing is sent, and the texts are wiped all the same.
  s.Unit().connected = 0;
  std::string first = "SIMTEST", second = "NEWPW";
  ChangePassword(c, first, second);
  ClearCount(c, second);
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
}

TEST(Secrets, PasswordsNeverReachTheLogTheLogFileOrAMessage) {
  unitsim::Options o;
  o.state.dataEnd = 0xFF;
  SimConsole s(o);
  ASSERT_TRUE(s.Connect());
  Console& c = s.Con();
  // Each as the operator types it, one press at a time.
  const auto typed = [](const char* text) { return std::string(text); };
  for (auto [current, next] : {std::pair{typed("WRONGPW"), typed("SECRET9")},
                               std::pair{typed("simtest"), typed("secret9")}}) {
    ChangePassword(c, current, next);
  }
  ASSERT_EQ(s.Sim().State().password, "SECRET9");
  const std::string destination = ReadBufferPath(c.Frame().programDirectory);
  for (const char* password : {"SECRET9", "WRONGPW"}) {
    ReadBuffer(c, [&] {
      std::string text = password;
      return CheckPassword(c, text);
    }, destination);
  }
  for (const char* password : {"WRONGPW", "SECRET9"}) {
    std::string text = password;
    ClearCount(c, text);
  }
  uint8_t lockState = 0;
  for (const char* password : {"WRONGPW", "SECRET9"}) {
    std::string text = password;
    SwitchKeyLock(c, lockState, text);
  }
  ASSERT_EQ(s.Unit().keyLock, 1);
  ASSERT_NE(s.Form().logText.find("Completed!!"), std::string::npos);  // the read ran

  std::ifstream file(s.LogFilePath(), std::ios::binary);
  const std::string logFile((std::istreambuf_iterator<char>(file)), {});
  ASSERT_FALSE(logFile.empty());
  std::vector<std::string> seen = {s.Form().logText, logFile};
  for (const auto& m : s.Ui().Messages()) seen.push_back(m.text);
  for (const auto& t : s.Ui().StatusTexts()) seen.push_back(t);
  for (const char* secret : {"SIMTEST", "simtest", "SECRET9", "secret9", "WRONGPW"}) {
    for (const std::string& text : seen) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
  }
}

}  // namespace
}  // namespace ordevan
