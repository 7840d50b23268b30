/*
 * Appends log entries to a file through a descriptor that Open obtains and the destructor closes.
 * WriteLine first serves a pending reopen request, then builds the whole entry in one string, time
 * stamps included, and passes it to WriteAll. Until Open has succeeded, WriteLine and Reopen
 * return without doing anything. Writing and reopening each have their own flag, so the failure
 * sink hears of each kind once.
 */
#include "console/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/FileCalls.h"

namespace ordevan {
namespace {

int OpenForAppend(const std::string& path) {
  return platform::OpenFd(path,
                          platform::kOpenWrite | platform::kOpenAppend | platform::kOpenCreate);
}

// 0 when every byte went out, else the error.
int WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long long n = platform::WriteFd(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted call wrote nothing and is tried again. A result of 0 sets no error and could
    // repeat forever, so it ends the loop as EIO.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += std::size_t(n);
  }
  return 0;
}

}  // namespace

std::string Iso8601LocalTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto sinceEpoch = when.time_since_epoch();
  const time_t seconds = time_t(duration_cast<std::chrono::seconds>(sinceEpoch).count());
  long millis = long(duration_cast<milliseconds>(sinceEpoch).count() % 1000);
  time_t whole = seconds;
  // The casts round toward zero, so times before 1970 need a borrow: -250 ms gives second 0 and
  // -250, which becomes second -1 and 750.
  if (millis < 0) {
    millis += 1000;
    --whole;
  }
  std::tm local{};
  long offsetSeconds = 0;
  platform::LocalTime(whole, local, offsetSeconds);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = offsetSeconds / 60;
  // The sign is printed once, apart from the digits: -12600 seconds is -210 minutes and comes out
  // as -03:30.
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03ld%c%02ld:%02ld", date, millis, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return text;
}

LogFile::~LogFile() {
  if (fd_ >= 0) platform::CloseFd(fd_);
}

bool LogFile::Open(const std::string& path, bool timestamps, FailureSink onFailure) {
  path_ = path;
  timestamps_ = timestamps;
  onFailure_ = std::move(onFailure);
  fd_ = OpenForAppend(path);
  return fd_ >= 0;
}

bool LogFile::Reopen() {
  if (fd_ < 0) return false;
  // The new descriptor is opened before the old one is closed, so a failure leaves the old file in
  // use.
  const int fresh = OpenForAppend(path_);
  if (fresh < 0) {
    // Saved at once, because building the message may change errno.
    const int error = errno;
    if (!reopenFailureTold_ && onFailure_) {
      reopenFailureTold_ = true;
      onFailure_("The log file " + path_ + " could not be opened again.\n" +
                 std::generic_category().message(error) +
                 "\nThe console goes on writing to the file it had open.");
    }
    return false;
  }
  platform::CloseFd(fd_);
  fd_ = fresh;
  return true;
}

void LogFile::WriteLine(std::string_view text) {
  if (fd_ < 0) return;
  // The flag is read and cleared in one step, so a request that arrives during Reopen is kept for
  // the next entry.
  if (reopen_.exchange(false)) Reopen();
  std::string lines;
  if (!timestamps_) {
    lines.reserve(text.size() + 2);
    lines.append(text).append("\r\n");
  } else {
    // Every line of the entry, the empty ones too, starts with the time: no line of the file
    // is without it. The bytes of each line stay as logged.
    const std::string stamp = Iso8601LocalTime(clock_());
    const std::string entry = std::string(text) + "\r\n";
    lines.reserve(entry.size() + 2 * (stamp.size() + 1));
    for (std::size_t from = 0; from < entry.size();) {
      // The break added at the end means find always succeeds. "a\n\nb" becomes three lines, the
      // empty one holding the stamp alone, without a trailing space.
      const std::size_t next = entry.find('\n', from) + 1;
      const std::string_view line = std::string_view(entry).substr(from, next - from);
      lines.append(stamp).append(line == "\r\n" || line == "\n" ? "" : " ").append(line);
      from = next;
    }
  }
  const int error = WriteAll(fd_, lines);
  // Later entries are still attempted after a failure; only the message is held back.
  if (error == 0 || writeFailureTold_) return;
  writeFailureTold_ = true;
  if (onFailure_) {
    onFailure_("The log file " + path_ + " could not be written.\n" +
               std::generic_category().message(error) +
               "\nThe console goes on; lines may be missing from that file.");
  }
}

}  // namespace ordevan
