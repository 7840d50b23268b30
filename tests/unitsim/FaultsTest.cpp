// The fault syntax of the command line and the API.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unitsim/Faults.h"

namespace ordevan::unitsim {
namespace {

TEST(UnitFaults, EachActionLandsInItsField) {
  Faults f;
  std::string error;
  ASSERT_TRUE(ParseFault("GETINFO:silent", f, error)) << error;
  ASSERT_TRUE(ParseFault("verify:mask=0x05;ERASE:mask=128", f, error)) << error;
  ASSERT_TRUE(ParseFault("SOCKET-ID:status=N,delay=250,partial=3,garbage=A55A00", f, error)) << error;
  ASSERT_TRUE(ParseFault("DOWNLOAD:block-sum=3", f, error)) << error;
  ASSERT_TRUE(ParseFault("hangup-block=10", f, error)) << error;
  ASSERT_TRUE(ParseFault("PROGRAM:hangup,mask=0xFF", f, error)) << error;
  ASSERT_TRUE(ParseFault("VERIFY:hangup-after=250", f, error)) << error;
  ASSERT_TRUE(ParseFault("BLANKCHECK:mask=0x81;DUMPDEVICE:supply=vdd", f, error)) << error;

  EXPECT_TRUE(f.replies["GETINFO"].silent);
  EXPECT_EQ(f.verifyMask, 0x05);
  EXPECT_EQ(f.eraseMask, 0x80);
  EXPECT_EQ(f.blankCheckMask, 0x81);
  EXPECT_EQ(f.programMask, 0xFF);
  EXPECT_TRUE(f.replies["PROGRAM"].hangUp);
  EXPECT_EQ(f.replies["VERIFY"].hangUpAfterMs, 250);
  const ReplyFault& id = f.replies["SOCKET ID"];
  EXPECT_EQ(id.status, uint8_t('N'));
  EXPECT_EQ(id.delayMs, 250);
  EXPECT_EQ(id.partial, 3u);
  EXPECT_EQ(id.garbage, (std::vector<uint8_t>{0xA5, 0x5A, 0x00}));
  EXPECT_EQ(f.wrongSumAtBlock, 3);
  EXPECT_EQ(f.wrongSumKeyword, "DOWNLOAD");
  EXPECT_EQ(f.hangUpAtBlock, 10);
  EXPECT_EQ(f.hangUpKeyword, "");
  EXPECT_EQ(f.dumpDeviceError, "VDD Error");
}

TEST(UnitFaults, WrongTextIsRefusedAndChangesNothing) {
  const char* const bad[] = {
      "RESET:silent",          // no such keyword
      "GETINFO",               // no action
      "GETINFO:",              // empty action
      "GETINFO:loud",          // unknown action
      "GETINFO:status=300",    // not a byte
      "GETINFO:garbage=ABC",   // odd number of digits
      "GETINFO:mask=1",        // a mask belongs to socket commands
      "GETINFO:block-sum=1",   // GETINFO has no blocks
      "block-sum=0",           // blocks count from 1
      "PROGRAM:hangup-after=0",  // a hang-up needs a time
      "silent",                // needs a keyword
      "DUMPDEVICE:supply=VCC", // only VDD and VPP
      "GETINFO:silent;ERASE:nonsense",  // one bad item spoils the whole text
  };
  for (const char* text : bad) {
    Faults f;
    std::string error;
    EXPECT_FALSE(ParseFault(text, f, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_TRUE(f.replies.empty()) << text;
  }
}

}  // namespace
}  // namespace ordevan::unitsim
