#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "link/CByteQueue.h"

namespace ordevan {
namespace {

TEST(ByteQueue, Holds1023BytesAndRefusesThe1024th) {
  CByteQueue q;
  for (int i = 0; i < 1023; ++i) ASSERT_TRUE(q.Put(uint8_t(i))) << i;
  EXPECT_EQ(q.Count(), 1023);
  EXPECT_FALSE(q.Put(0xAA));
  EXPECT_EQ(q.Count(), 1023);
  uint8_t b = 0;
  for (int i = 0; i < 1023; ++i) {
    ASSERT_TRUE(q.Get(b));
    ASSERT_EQ(b, uint8_t(i));  // the refused byte never entered
  }
  EXPECT_FALSE(q.Get(b));
}

TEST(ByteQueue, IndicesWrapAfter1024Pairs) {
  CByteQueue q;
  uint8_t b = 0;
  for (int i = 0; i < 1024 + 7; ++i) {
    ASSERT_TRUE(q.Put(uint8_t(i * 3)));
    ASSERT_TRUE(q.Get(b));
    ASSERT_EQ(b, uint8_t(i * 3));
    ASSERT_EQ(q.Count(), 0);
  }
  // After wrapping the full capacity is still there.
  for (int i = 0; i < 1023; ++i) ASSERT_TRUE(q.Put(1));
  EXPECT_FALSE(q.Put(1));
}

TEST(ByteQueue, ResetEmptiesTheRing) {
  CByteQueue q;
  q.Put(1);
  q.Put(2);
  q.Reset();
  uint8_t b;
  EXPECT_EQ(q.Count(), 0);
  EXPECT_FALSE(q.Get(b));
}

// One producer and one consumer without a lock: every byte arrives once, in order.
TEST(ByteQueue, ProducerAndConsumerThreadsKeepOrder) {
  CByteQueue q;
  constexpr int kBytes = 200000;
  std::thread producer([&] {
    for (int i = 0; i < kBytes;) {
      if (q.Put(uint8_t(i % 251))) ++i;
    }
  });
  std::vector<uint8_t> got;
  got.reserve(kBytes);
  uint8_t b;
  while (int(got.size()) < kBytes) {
    if (q.Get(b)) got.push_back(b);
  }
  producer.join();
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(got[i], uint8_t(i % 251)) << i;
}

}  // namespace
}  // namespace ordevan
