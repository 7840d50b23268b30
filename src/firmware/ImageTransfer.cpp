/*
 * Puts an image on disk and works out the figures its transfer needs. WriteImageFile creates a
 * temporary file beside the target, fills it, closes it and renames it over the target; the first
 * step to fail decides the error shown, which the helpers hand up through errno. The two functions
 * at the end are plain arithmetic on the image length.
 */
#include "firmware/ImageTransfer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "console/Console.h"
#include "firmware/Firmware.h"
#include "console/Progress.h"
#include "link/CCommPort.h"
#include "platform/FileCalls.h"
#include "platform/System.h"

namespace ordevan {
namespace {

std::atomic<unsigned> tempCounter{0};

// A name beside `path` that nobody else uses; O_EXCL makes sure of it.
int CreateTemporary(const std::string& path, std::string& tempPath) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", long(platform::ProcessId()), tempCounter++);
    tempPath = path + suffix;
    const int fd = platform::OpenFd(
        tempPath, platform::kOpenWrite | platform::kOpenCreate | platform::kOpenExclusive);
    // Only a name already taken earns another try; any other error goes back at once with its
    // errno.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long n = platform::WriteFd(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so the caller would otherwise report a stale one.
      if (n == 0) errno = EIO;
      return false;
    }
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

bool WriteImageFile(Console& console, const std::string& path, std::span<const uint8_t> bytes) {
  std::string tempPath;
  int error = 0;
  const int fd = CreateTemporary(path, tempPath);
  if (fd < 0) {
    error = errno;
  } else {
    bool ok = WriteAll(fd, bytes);
    // Saved at once, since the close and the removal below may change errno.
    if (!ok) error = errno;
    // close reports a failed delayed write (a full disk on some file systems).
    if (platform::CloseFd(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok && !platform::RenameFile(tempPath, path)) {
      ok = false;
      error = errno;
    }
    if (ok) return true;
    platform::RemoveFile(tempPath);
  }
  console.MessageBox("The file " + path + " could not be written.\n" +
                         std::generic_category().message(error),
                     MessageKind::Warning);
  return false;
}

int TransferPercent(uint64_t sent, uint64_t length) {
  if (length <= 1) return 100;
  // With length 1024, the first 512 bytes give 511 * 100 / 1023 = 49.
  return Percent(sent == 0 ? 0 : sent - 1, length - 1);
}

std::array<uint8_t, 8> ImageRequestPayload(uint32_t length) {
  std::array<uint8_t, image_request::kPayloadSize> payload{};
  PutLe32(payload.data() + image_request::kStartOffset, 0);
  // The length must not be 0, which would wrap to 0xFFFFFFFF; both senders turn empty images away
  // first.
  PutLe32(payload.data() + image_request::kLastOffset, length - 1);
  return payload;
}

}  // namespace ordevan
