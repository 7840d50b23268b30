#pragma once
// Buffer attestation: the unit's buffer read back over a range with READBUFFER, into memory,
// and its SHA-256 held against the image's over the same range, as Download sends it (0xFF past
// the image's end). A 16-bit sum passes two bytes that trade places; the SHA-256 does not. Its
// cost is one read of the range at the wire's speed: a 64-byte request and a 256-byte page per
// 256 bytes, 320 bytes on the wire, so 64 KiB take 7.1 s and 1.5 MiB 171 s at 115200 bit/s.
#include <cstdint>
#include <optional>
#include <string>

#include "console/HandlerOutcome.h"
#include "imagefiles/ReadBuffer.h"

namespace ordevan {

struct ImageState;

struct BufferAttestation {
  uint32_t start = 0, end = 0;  // the range attested, inclusive
  std::string unitSha256;       // of the bytes the unit sent, 64 lower-case hex digits
  std::string imageSha256;      // of the image's bytes over the range
  bool Holds() const { return !unitSha256.empty() && unitSha256 == imageSha256; }
};

// The SHA-256 of the loaded image's bytes over start..end as Download sends them; nothing when
// no image is loaded or it cannot be read.
std::optional<std::string> ImageSha256(const ImageState& image, uint32_t start, uint32_t end);

// The SHA-256 of the unit's buffer over start..end (end at most ReadBufferEnd()), read with
// READBUFFER page by page; kOk with the digest, kFileSize past the buffer, kStopped on the
// console's stop request between pages, or the wire's status.
HandlerOutcome<std::string> BufferSha256(Console& console, uint32_t start, uint32_t end);

// Attests the unit's buffer over start..end against the loaded image: while connected and
// idle, the password check (as Read Buffer asks it), then the read. kOk with both digests
// (whether they agree is the caller's to judge), kNotConnected or kBusy when nothing was asked,
// kCancelled or kRefused when the password was not accepted, kFileError when the image cannot
// be read, or BufferSha256's status.
HandlerOutcome<BufferAttestation> AttestBuffer(Console& console, const PasswordCheck& checkPassword,
                                               uint32_t start, uint32_t end);

}  // namespace ordevan
