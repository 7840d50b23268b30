/*
 * Follows one record file for one sink, turning finished lines into records and keeping a cursor
 * on disk of what was delivered. Fill opens the file if needed, resuming from the cursor or
 * starting over, and reads on from the read position; Confirm then moves the cursor up to what the
 * sink took and saves it. Between the two calls the read position runs ahead of the cursor, and
 * given_ remembers the records in between. Each Fill therefore needs its Confirm before the next
 * one, which clears given_. Truncation, replacement and rotation are recognised by size, device
 * and inode, and hashes.
 */
#include "publish/RecordFollower.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/ReplacementFile.h"
#include "records/SocketYield.h"

namespace ordevan::publish {
namespace {

// Must hold a line of kMaxRecordLine and its line end: ReadLines takes a full chunk without a line
// end for a line that is too long, and skips it.
constexpr std::size_t kReadChunk = 256 * 1024;
// A folder searched for the file a cursor was rotated to holds at most this many entries.
constexpr int kMaxFolderEntries = 10000;

std::string Errno() { return std::strerror(errno); }

// Device and inode name the file itself, so the identity stays the same when the file is renamed.
bool Identify(int fd, FileIdentity& id, uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  size = uint64_t(st.st_size);
  return true;
}

bool IdentifyPath(const std::string& path, FileIdentity& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return true;
}

// Reads exactly `size` bytes at `offset`; false on a short read.
bool ReadAt(int fd, std::string& out, uint64_t offset, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

// False with an empty `why` means there is no cursor yet; false with a reason means it is
// unreadable or damaged. Open starts over in both cases but says so differently. `c` may be partly
// filled after a failure.
bool LoadCursor(const std::string& path, Cursor& c, std::string& why) {
  why.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) why = "cannot be read: " + Errno();
    return false;
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Reading stops past 64 KiB, far more than a cursor needs, so a wrong file under this name is
    // not loaded whole.
    if (n <= 0 || text.size() > 64 * 1024) break;
    text.append(chunk, std::size_t(n));
  }
  ::close(fd);
  // With exceptions turned off, text that is not JSON gives a discarded value, which the is_object
  // test below turns into a damaged cursor.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  auto number = [&](const char* key, uint64_t& into) {
    if (!j.contains(key) || !j[key].is_number_unsigned()) return false;
    into = j[key].get<uint64_t>();
    return true;
  };
  auto string = [&](const char* key, std::string& into) {
    if (!j.contains(key) || !j[key].is_string()) return false;
    into = j[key].get<std::string>();
    return true;
  };
  if (!j.is_object() || !string("target", c.target) || !number("device", c.identity.device) ||
      !number("inode", c.identity.inode) || !number("offset", c.offset) ||
      !number("line", c.line) || !number("head_length", c.headLength) ||
      !string("head_sha256", c.headSha256) || !number("last_start", c.lastStart) ||
      !string("last_sha256", c.lastSha256) || c.lastStart > c.offset ||
      c.headLength > c.offset) {
    why = "is damaged";
    return false;
  }
  return true;
}

// The keys must match those LoadCursor asks for: it requires all of them, so one renamed here
// alone would make each saved cursor count as damaged.
bool SaveCursor(const std::string& path, const Cursor& c, std::string& why) {
  nlohmann::ordered_json j;
  j["target"] = c.target;
  j["device"] = c.identity.device;
  j["inode"] = c.identity.inode;
  j["offset"] = c.offset;
  j["line"] = c.line;
  j["head_length"] = c.headLength;
  j["head_sha256"] = c.headSha256;
  j["last_start"] = c.lastStart;
  j["last_sha256"] = c.lastSha256;
  const std::string text = j.dump() + "\n";
  int code = 0;
  return platform::ReplaceFileContents(
      path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      platform::Durability::kSynced, code, why);
}

// The sink's name is part of the cursor's, so sinks following one file keep apart: line.jsonl for
// the sink postgresql gives line.jsonl.postgresql.cursor. Members are initialised in the order of
// their declaration, so path_ and sink_ must be declared before cursorPath_.
RecordFollower::RecordFollower(std::string path, std::string sink, std::string target,
                               Report report)
    : path_(std::move(path)),
      sink_(std::move(sink)),
      target_(std::move(target)),
      cursorPath_(path_ + "." + sink_ + ".cursor"),
      report_(std::move(report)) {}

RecordFollower::~RecordFollower() { Close(); }

void RecordFollower::Say(const std::string& text) {
  if (report_) report_(text);
}

void RecordFollower::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Tells whether the file still holds what the cursor says was delivered, without reading all of
// it: it must reach the cursor, begin with the same bytes and have the same line just before the
// cursor.
bool RecordFollower::Verify(int fd, const Cursor& saved, std::string& why) const {
  FileIdentity id;
  uint64_t size = 0;
  if (!Identify(fd, id, size)) {
    why = "cannot be examined: " + Errno();
    return false;
  }
  if (size < saved.offset) {
    why = "was truncated behind the cursor (" + std::to_string(size) + " bytes now, the cursor at " +
          std::to_string(saved.offset) + ")";
    return false;
  }
  std::string bytes;
  if (saved.headLength > 0 &&
      (!ReadAt(fd, bytes, 0, saved.headLength) || Sha256Hex(bytes) != saved.headSha256)) {
    why = "changed behind the cursor (its first bytes are not the ones delivered)";
    return false;
  }
  if (saved.offset > 0) {
    // With offset 300 and lastStart 200 the length is 99: the line is bytes 200 to 298 and its
    // line end is byte 299. The size is checked before the read, so a wrong lastStart cannot ask
    // for a huge buffer.
    const uint64_t length = saved.offset - 1 - saved.lastStart;
    if (saved.offset - saved.lastStart > kMaxRecordLine + 1 ||
        !ReadAt(fd, bytes, saved.lastStart, std::size_t(length + 1)) || bytes.back() != '\n' ||
        Sha256Hex(std::string_view(bytes).substr(0, std::size_t(length))) != saved.lastSha256) {
      why = "changed behind the cursor (the line before it is not the one delivered)";
      return false;
    }
  }
  return true;
}

bool RecordFollower::FindRotated(const Cursor& saved, std::string& found) const {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(path_).parent_path().empty() ? fs::path(".")
                                                                 : fs::path(path_).parent_path();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  int seen = 0;
  bool hit = false;
  while (dirent* e = ::readdir(dir)) {
    if (++seen > kMaxFolderEntries) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The entry's inode number is a cheap first sieve; the stat below then compares the device
    // too, and passes over what is not a regular file.
    if (uint64_t(e->d_ino) != saved.identity.inode) continue;
    const std::string candidate = (folder / e->d_name).string();
    FileIdentity id;
    if (IdentifyPath(candidate, id) && id == saved.identity) {
      found = candidate;
      hit = true;
      break;
    }
  }
  ::closedir(dir);
  return hit;
}

// Puts the cursor and the read position back to 0 together. identity_ must already be that of the
// open file, since it goes into the new cursor, which is saved at once in place of the old one.
void RecordFollower::StartOver(const std::string& why) {
  Say(why);
  cursor_ = Cursor{};
  cursor_.target = target_;
  cursor_.identity = identity_;
  readOffset_ = readLine_ = readLastStart_ = 0;
  readLastSha_.clear();
  reportedUpTo_ = 0;
  SaveConfirmed();
}

// The caller has already set fd_, identity_ and reading_ to the file that was verified. Lines up
// to the cursor count as reported, and line numbers go on from there.
bool RecordFollower::ResumeFrom(const Cursor& saved) {
  cursor_ = saved;
  readOffset_ = saved.offset;
  readLine_ = saved.line;
  readLastStart_ = saved.lastStart;
  readLastSha_ = saved.lastSha256;
  reportedUpTo_ = saved.line;
  return true;
}

bool RecordFollower::Open() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const std::string notice = path_ + ": the record file cannot be opened (" + Errno() +
                               "); waiting for it";
    // Fill comes here again on each look while the file is missing, so the same notice is said
    // once.
    if (notice != lastNotice_) Say(notice);
    lastNotice_ = notice;
    return false;
  }
  uint64_t size = 0;
  if (!Identify(fd, identity_, size)) {
    ::close(fd);
    return false;
  }
  lastNotice_.clear();
  fd_ = fd;
  reading_ = path_;
  const std::string label = path_ + " (" + sink_ + ")";
  Cursor saved;
  std::string why;
  if (!LoadCursor(cursorPath_, saved, why)) {
    if (why.empty()) {
      StartOver(label + ": no cursor yet: delivering the file from its start");
    } else {
      StartOver(label + ": the cursor " + cursorPath_ + " " + why +
                ": delivering the file again from its start (what the sink has is not taken twice)");
    }
    return true;
  }
  if (saved.target != target_) {
    StartOver(label + ": the cursor was kept for " + saved.target + ", not " + target_ +
              ": delivering the file from its start");
    return true;
  }
  if (saved.identity == identity_) {
    if (Verify(fd_, saved, why)) return ResumeFrom(saved);
    StartOver(label + ": the file " + why +
              ": delivering it again from its start (what the sink has is not taken twice)");
    return true;
  }
  // Another file under the name: the one the cursor points into may have been rotated away.
  std::string rotated;
  if (FindRotated(saved, rotated)) {
    const int old = ::open(rotated.c_str(), O_RDONLY | O_CLOEXEC);
    // The system may give a deleted file's inode number to a new file, so a matching identity is
    // not enough and the contents are checked as well.
    if (old >= 0 && Verify(old, saved, why)) {
      Say(label + ": the file was rotated to " + rotated + "; delivering the rest of it first");
      ::close(fd_);
      fd_ = old;
      reading_ = rotated;
      // Differs from the identity of the file now at path_, which is how Fill knows to move on to
      // that one when the rotated file is drained.
      identity_ = saved.identity;
      return ResumeFrom(saved);
    }
    if (old >= 0) ::close(old);
  }
  StartOver(label + ": the file was replaced since the cursor was written (the file it points "
                    "into is gone): delivering the new file from its start (what the sink has is "
                    "not taken twice)");
  return true;
}

// Speaks up only when saving starts to fail or works again. In between, cursor_ keeps moving in
// memory while the file stays behind, and saveFailed_ makes Confirm write even when nothing new
// was read.
bool RecordFollower::SaveConfirmed() {
  std::string why;
  if (SaveCursor(cursorPath_, cursor_, why)) {
    if (saveFailed_) Say(path_ + " (" + sink_ + "): the cursor " + cursorPath_ + " is written again");
    saveFailed_ = false;
    return true;
  }
  if (!saveFailed_) {
    Say(path_ + " (" + sink_ + "): the cursor " + cursorPath_ + " cannot be written: " + why +
        "; the records after it will be delivered again");
  }
  saveFailed_ = true;
  return false;
}

// Unlike Open it does not look at the saved cursor, which still points into the old file, but
// replaces it. On failure fd_ stays closed, and the next Fill goes through Open.
bool RecordFollower::OpenAtStart() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  uint64_t size = 0;
  if (fd < 0 || !Identify(fd, identity_, size)) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  fd_ = fd;
  reading_ = path_;
  cursor_ = Cursor{};
  cursor_.target = target_;
  cursor_.identity = identity_;
  readOffset_ = readLine_ = readLastStart_ = 0;
  readLastSha_.clear();
  reportedUpTo_ = 0;
  SaveConfirmed();
  return true;
}

// `line` comes without its line end, hence the 1 added: 99 bytes at 200 end at 300. The read
// position moves before the line is judged, so blank and damaged lines are passed as well.
void RecordFollower::TakeLine(std::string_view line, uint64_t start,
                              std::vector<OutgoingRecord>& out) {
  ++readLine_;
  readLastStart_ = start;
  const uint64_t end = start + line.size() + 1;
  readOffset_ = end;
  std::string_view content = line;
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  std::string why;
  std::optional<OutgoingRecord> record;
  if (content.find_first_not_of(" \t") == std::string_view::npos) {
    readLastSha_ = Sha256Hex(line);
    return;
  }
  if (line.size() > kMaxRecordLine) {
    why = "longer than " + std::to_string(kMaxRecordLine / 1024) + " KiB";
  } else {
    record = ReadRecordLine(content, why);
  }
  // The record's own hash is the line's when it has no CR to drop.
  readLastSha_ = record && content.size() == line.size() ? record->lineSha256 : Sha256Hex(line);
  if (!record) {
    // A line read again after a failed delivery is not reported a second time.
    if (readLine_ > reportedUpTo_) {
      Say(reading_ + ":" + std::to_string(readLine_) + " (byte " + std::to_string(start) +
          "): a damaged line is skipped: " + why);
      reportedUpTo_ = readLine_;
    }
    return;
  }
  record->file = reading_;
  record->lineNumber = readLine_;
  record->offset = start;
  record->end = end;
  // One entry per record and in the same order, so that Confirm can turn a count of records into a
  // position in the file.
  given_.push_back({start, end, readLine_, readLastSha_});
  out.push_back(std::move(*record));
}

void RecordFollower::ReadLines(std::vector<OutgoingRecord>& out, std::size_t maxRecords,
                               std::size_t maxBytes) {
  std::size_t bytes = 0;
  std::string chunk;
  atEnd_ = false;
  // The first record is taken whatever its size, and the bytes are tested before a line, not
  // after: with a limit of 1000 and lines of 600 bytes, two are taken.
  while (given_.size() < maxRecords && (given_.empty() || bytes < maxBytes)) {
    chunk.resize(kReadChunk);
    const ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), off_t(readOffset_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      atEnd_ = true;
      return;
    }
    chunk.resize(std::size_t(n));
    std::size_t at = 0;
    bool progressed = false;
    while (at < chunk.size() && given_.size() < maxRecords && (given_.empty() || bytes < maxBytes)) {
      const std::size_t nl = chunk.find('\n', at);
      if (nl == std::string::npos) break;
      const uint64_t start = readOffset_;
      TakeLine(std::string_view(chunk).substr(at, nl - at), start, out);
      bytes += nl - at + 1;
      at = nl + 1;
      progressed = true;
    }
    if (!progressed) {
      // A chunk without a line end: a line still being written, or one far too long.
      if (chunk.size() < kReadChunk) {
        // The read position stays at the start of the unfinished line, so the whole line is read
        // once its end is there.
        atEnd_ = true;
        return;
      }
      // Longer than a chunk can only be damage: find its end and pass over it whole.
      uint64_t scan = readOffset_ + chunk.size();
      // Nothing is changed until the line end is found, so a long line still being written is
      // scanned again from its start at the next look.
      for (;;) {
        const ssize_t m = ::pread(fd_, chunk.data(), kReadChunk, off_t(scan));
        if (m <= 0) {
          atEnd_ = true;
          return;  // not ended yet: looked at again later
        }
        const void* nl = std::memchr(chunk.data(), '\n', std::size_t(m));
        if (nl) {
          const uint64_t end = scan + uint64_t(static_cast<const char*>(nl) - chunk.data()) + 1;
          const uint64_t start = readOffset_;
          ++readLine_;
          readLastStart_ = start;
          // Its hash is not kept: a cursor right after it checks the line end only.
          readLastSha_.clear();
          readOffset_ = end;
          if (readLine_ > reportedUpTo_) {
            Say(reading_ + ":" + std::to_string(readLine_) + " (byte " + std::to_string(start) +
                "): a damaged line is skipped: longer than " +
                std::to_string(kMaxRecordLine / 1024) + " KiB");
            reportedUpTo_ = readLine_;
          }
          break;
        }
        scan += uint64_t(m);
      }
    }
  }
}

void RecordFollower::Fill(std::vector<OutgoingRecord>& out, std::size_t maxRecords,
                          std::size_t maxBytes) {
  given_.clear();
  atEnd_ = false;
  if (fd_ < 0 && !Open()) {
    // A file that cannot be opened counts as at its end, so the caller waits instead of asking
    // again at once.
    atEnd_ = true;
    return;
  }
  // Truncated in place while followed.
  FileIdentity id;
  uint64_t size = 0;
  if (Identify(fd_, id, size) && size < readOffset_) {
    StartOver(reading_ + " (" + sink_ + "): the file was truncated behind the cursor (" +
              std::to_string(size) + " bytes now, the cursor at " + std::to_string(readOffset_) +
              "): delivering it again from its start (what the sink has is not taken twice)");
  }
  ReadLines(out, maxRecords, maxBytes);
  if (!atEnd_) return;
  // Drained. Has another file taken the name (rotated or replaced)?
  FileIdentity now;
  const bool there = IdentifyPath(path_, now);
  if (there && now == identity_) return;
  if (!there && reading_ == path_) return;  // gone, perhaps for a moment: keep what we have
  // Moving on resets the cursor and the read position, and Confirm could then no longer place
  // these records. The next Fill finds nothing more and makes the move.
  if (!given_.empty()) return;  // the records of the old file are confirmed first
  // A line the old file ends in without its line end will never be finished.
  if (Identify(fd_, id, size) && size > readOffset_) {
    Say(reading_ + ":" + std::to_string(readLine_ + 1) + " (byte " + std::to_string(readOffset_) +
        "): a damaged line is skipped: cut short at the end of the file");
  }
  const std::string old = reading_;
  Say(path_ + " (" + sink_ + "): " +
      (old == path_ ? std::string("a new file took the name (rotated or replaced)")
                    : "the rotated file " + old + " is delivered") +
      "; the old one is delivered to its end, the new one follows from its start");
  Close();
  if (OpenAtStart()) ReadLines(out, maxRecords, maxBytes);
}

bool RecordFollower::Confirm(std::size_t count) {
  // Without this, each idle look would write the cursor, and that write in the watched folder
  // would wake the publisher again.
  if (given_.empty() && readOffset_ == cursor_.offset && !saveFailed_) return true;
  // Also the case of a Fill that gave no records: 0 of 0 are done, so the cursor moves past the
  // lines that were skipped.
  if (count >= given_.size()) {
    cursor_.offset = readOffset_;
    cursor_.line = readLine_;
    cursor_.lastStart = readLastStart_;
    cursor_.lastSha256 = readLastSha_;
  } else {
    const Given& g = given_[count == 0 ? 0 : count - 1];
    if (count == 0) {
      // Nothing done: the cursor stays; the lines are read again.
      readOffset_ = cursor_.offset;
      readLine_ = cursor_.line;
      readLastStart_ = cursor_.lastStart;
      readLastSha_ = cursor_.lastSha256;
      given_.clear();
      return true;
    }
    cursor_.offset = g.end;
    cursor_.line = g.lineNumber;
    cursor_.lastStart = g.offset;
    cursor_.lastSha256 = g.sha256;
    readOffset_ = cursor_.offset;
    readLine_ = cursor_.line;
    readLastStart_ = cursor_.lastStart;
    readLastSha_ = cursor_.lastSha256;
  }
  given_.clear();
  // A long line's hash is not kept: the cursor then checks the head only.
  if (cursor_.lastSha256.empty() && cursor_.offset > 0) {
    // Points at the line end alone: for offset 300 lastStart becomes 299, and Verify reads that
    // one byte and compares the hash of an empty line.
    cursor_.lastStart = cursor_.offset - 1;
    cursor_.lastSha256 = Sha256Hex("");
  }
  cursor_.target = target_;
  cursor_.identity = identity_;
  // The head's hash covers no more than was delivered, since bytes past the cursor may still
  // change. It grows with the cursor up to kHeadBytes and then stays. If the read fails the
  // shorter head is kept, which still describes the file.
  if (cursor_.headLength < kHeadBytes && cursor_.offset > cursor_.headLength) {
    std::string head;
    const uint64_t length = std::min<uint64_t>(cursor_.offset, kHeadBytes);
    if (ReadAt(fd_, head, 0, std::size_t(length))) {
      cursor_.headLength = length;
      cursor_.headSha256 = Sha256Hex(head);
    }
  }
  if (!SaveConfirmed()) {
    // Given out again after the next look; nothing is lost, at worst sent twice.
    return false;
  }
  return true;
}

}  // namespace ordevan::publish
