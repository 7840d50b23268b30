#pragma once
// The pieces the hex text readers share (Intel hex and S-records): the text as a window over
// chunks read from the source, the digit decoders (table, SSE2, AVX2), and the image as the
// records fill it. Internal to imagefiles/.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORDEVAN_HEX_SSE2 1
#endif
// Where the compiler can build single functions for AVX2, the scans get a second copy that
// decodes 32 digits in one step, chosen at run time on processors that have it.
#if ORDEVAN_HEX_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define ORDEVAN_HEX_AVX2 1
#endif

#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexImage.h"

namespace ordevan::textscan {

// The digit decoder reads up to this many characters past the last digit of a record and
// writes up to this many bytes past its last byte.
constexpr std::size_t kDecodeSlack = 32;

// One table per digit position: the value ready to be or-ed into the byte, or bit 8 for
// anything that is not a hexadecimal digit.
constexpr uint16_t kBadDigit = 0x100;
constexpr auto MakeDigitTable(int shift) {
  std::array<uint16_t, 256> t{};
  for (auto& v : t) v = kBadDigit;
  for (int c = '0'; c <= '9'; ++c) t[c] = uint16_t((c - '0') << shift);
  for (int c = 'a'; c <= 'f'; ++c) t[c] = uint16_t((c - 'a' + 10) << shift);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = uint16_t((c - 'A' + 10) << shift);
  return t;
}
constexpr auto kHighDigit = MakeDigitTable(4);
constexpr auto kLowDigit = MakeDigitTable(0);

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Two digits into one byte; false on anything else.
inline bool DecodePair(const char* p, uint8_t& out) {
  const unsigned v = kHighDigit[uint8_t(p[0])] | kLowDigit[uint8_t(p[1])];
  out = uint8_t(v);
  return (v & kBadDigit) == 0;
}

#if ORDEVAN_HEX_SSE2
// Sixteen characters into their digit values, and which of them are digits at all.
inline __m128i DigitValues(__m128i c, __m128i& isHex) {
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  // Setting bit 5 folds upper case onto lower case and moves no other character into a-f.
  const __m128i a = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(5)), a);
  isHex = _mm_or_si128(isDigit, isLetter);
  return _mm_or_si128(_mm_and_si128(isDigit, d),
                      _mm_and_si128(isLetter, _mm_add_epi8(a, _mm_set1_epi8(10))));
}

// Digit values paired into bytes: each 16-bit lane holds the high digit in its low byte.
inline __m128i PairValues(__m128i v) {
  return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)),
                       _mm_set1_epi16(0x00FF));
}

alignas(16) constexpr uint8_t kKeepBytes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One 16-byte step of either vector decoder: the bytes past the record masked off (whatever
// follows it is neither judged nor summed), the digits' verdict gathered, the bytes stored and
// summed.
inline void FinishStep(__m128i bytes, uint32_t isHex, std::size_t left, uint8_t* out,
                       uint32_t& bad, __m128i& sums) {
  if (left < 16) {
    isHex |= ~0u << (2 * left);
    bytes = _mm_and_si128(bytes,
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepBytes + 16 - left)));
  }
  bad |= ~isHex;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
}

inline uint32_t SumOf(__m128i sums) {
  return uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// 2 * count digits from `text` into count bytes at `out`, and the sum of those bytes; false
// when any of the digits is not one. Two table look-ups a byte.
inline bool DecodeDigitsTable(const char* text, std::size_t count, uint8_t* out, uint32_t& sum) {
  unsigned bad = 0;
  uint32_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned v = kHighDigit[uint8_t(text[2 * i])] | kLowDigit[uint8_t(text[2 * i + 1])];
    bad |= v;
    out[i] = uint8_t(v);
    total += uint8_t(v);
  }
  sum = total;
  return (bad & kBadDigit) == 0;
}

#if ORDEVAN_HEX_SSE2
// The same, sixteen bytes at a time.
inline bool DecodeDigitsSse2(const char* text, std::size_t count, uint8_t* out, uint32_t& sum) {
  uint32_t bad = 0;
  __m128i sums = _mm_setzero_si128();
  for (std::size_t i = 0; i < count; i += 16) {
    __m128i hex0, hex1;
    const __m128i v0 =
        DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i)), hex0);
    const __m128i v1 =
        DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i + 16)), hex1);
    const __m128i bytes = _mm_packus_epi16(PairValues(v0), PairValues(v1));
    const uint32_t isHex =
        uint32_t(_mm_movemask_epi8(hex0)) | uint32_t(_mm_movemask_epi8(hex1)) << 16;
    FinishStep(bytes, isHex, count - i, out + i, bad, sums);
  }
  sum = SumOf(sums);
  return bad == 0;
}
#endif

#if ORDEVAN_HEX_AVX2
// The same with the 32 digits of 16 bytes in one register.
__attribute__((target("avx2"))) inline bool DecodeDigitsAvx2(const char* text, std::size_t count,
                                                              uint8_t* out, uint32_t& sum) {
  uint32_t bad = 0;
  __m128i sums = _mm_setzero_si128();
  for (std::size_t i = 0; i < count; i += 16) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i));
    const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i a =
        _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(a, _mm256_set1_epi8(5)), a);
    const __m256i values =
        _mm256_or_si256(_mm256_and_si256(isDigit, d),
                        _mm256_and_si256(isLetter, _mm256_add_epi8(a, _mm256_set1_epi8(10))));
    // Each pair of digits into one 16-bit lane (high digit times 16 plus low digit), the
    // lanes narrowed to bytes, the two halves joined.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
    const __m128i bytes = _mm256_castsi256_si128(
        _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0xD8));
    const uint32_t isHex = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(isDigit, isLetter)));
    FinishStep(bytes, isHex, count - i, out + i, bad, sums);
  }
  sum = SumOf(sums);
  return bad == 0;
}
#endif

// The text as a window over a buffer refilled in chunks; a record is parsed straight from the
// window. The buffer keeps room behind its contents for the decoder's reads past a record.
class TextWindow {
 public:
  TextWindow(TextSource& source, std::size_t chunk)
      : source_(source), chunk_(chunk == 0 ? 1 : chunk) {
    // Room for a whole chunk behind the longest partial token we keep.
    buffer_.resize(chunk_ + kMaxHexTokenLength + 2 + kDecodeSlack);
  }

  // Moves past white space; false at the end of the text.
  bool SkipSpace() {
    const char* buf = buffer_.data();
    for (;;) {
      while (pos_ < len_ && IsSpace(buf[pos_])) ++pos_;
      if (pos_ < len_) return true;
      pos_ = len_ = 0;
      if (!Refill()) return false;
    }
  }

  // Makes at least n characters visible from the current one, fewer only at the end of the
  // text (n at most kMaxHexTokenLength). Returns how many are visible.
  std::size_t Ensure(std::size_t n) {
    while (len_ - pos_ < n && !eof_) {
      if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
        len_ -= pos_;
        pos_ = 0;
      }
      if (!Refill()) break;
    }
    return len_ - pos_;
  }

  const char* Data() const { return buffer_.data() + pos_; }
  void Advance(std::size_t n) { pos_ += n; }
  bool Failed() const { return failed_; }

 private:
  bool Refill() {
    if (eof_) return false;
    const std::size_t room = std::min(buffer_.size() - kDecodeSlack - len_, chunk_);
    const std::size_t n = source_.Read(buffer_.data() + len_, room);
    if (n == 0) {
      eof_ = true;
      failed_ = source_.Failed();
      return false;
    }
    len_ += n;
    return true;
  }

  TextSource& source_;
  std::vector<char> buffer_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// The image as the records fill it. Below `extent` every byte has its value, data or blank;
// the sum follows every change, so the image's checksum needs no pass of its own.
class ImageBuilder {
 public:
  explicit ImageBuilder(uint64_t room) : image_(room) {}

  // Data reaching past the room (the image bound) loses the image.
  void Place(uint64_t at, const uint8_t* data, std::size_t n, uint32_t dataSum) {
    const uint64_t reach = at + n;
    if (reach > image_.Capacity()) overflowed_ = true;
    if (overflowed_) return;
    uint8_t* bytes = image_.Data();
    sum_ += dataSum;
    image_.Reach(reach + kDecodeSlack);
    if (at >= extent_) {
      Blank(at);
      // Past the extent nothing is placed yet, so the copy may run on to whole 16 bytes
      // (`data` has that slack): a fixed-size copy costs far less than one of any length.
      if (reach + kDecodeSlack <= image_.Capacity()) {
        for (std::size_t i = 0; i < n; i += 16) std::memcpy(bytes + at + i, data + i, 16);
      } else {
        std::memcpy(bytes + at, data, n);
      }
      extent_ = reach;
      return;
    }
    // A record over bytes already placed: what it replaces leaves the sum.
    const uint64_t replacedEnd = std::min(extent_, reach);
    sum_ -= ByteSum({bytes + at, std::size_t(replacedEnd - at)});
    std::memcpy(bytes + at, data, n);
    extent_ = std::max(extent_, reach);
  }

  // Room for `n` bytes read straight into the image at `at`, at or past the extent (the bytes
  // below it are blanked); Took counts them in once they are there. Nothing past the room.
  uint8_t* RoomAt(uint64_t at, uint64_t n) {
    if (!image_.Ok() || at < extent_ || at + n > image_.Capacity()) return nullptr;
    image_.Reach(at + n);
    Blank(at);
    return image_.Data() + at;
  }
  void Took(uint64_t n, uint32_t dataSum) {
    extent_ += n;
    sum_ += dataSum;
  }

  uint64_t Extent() const { return extent_; }
  // Also when the room could not be had at all.
  bool Overflowed() const { return overflowed_ || !image_.Ok(); }

  // The image of at least `top` bytes.
  ImageBytes Finish(uint64_t top, uint32_t& sum) {
    Blank(std::max(top, extent_));
    image_.SetSize(extent_);
    sum = sum_;
    return std::move(image_);
  }

 private:
  // Blank bytes from the extent up to `to`.
  void Blank(uint64_t to) {
    if (to <= extent_) return;
    image_.Reach(to);
    std::memset(image_.Data() + extent_, kBlankByte, std::size_t(to - extent_));
    sum_ += uint32_t((to - extent_) * kBlankByte);
    extent_ = to;
  }

  ImageBytes image_;
  uint64_t extent_ = 0;
  uint32_t sum_ = 0;
  bool overflowed_ = false;
};

}  // namespace ordevan::textscan
