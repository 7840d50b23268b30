/*
 * Reads record files line by line and stops at the first line that breaks its schema or its chain.
 * Check cuts a line out of the stream, CheckLine parses it and runs a Fields over it, and the link
 * CheckLine hands back is held against the hash of the line before. One RecordVerifier serves a
 * run of files: lastFileEnd_ carries the last hash from one file to the next, and broken_, once
 * set, ends the run. RecordLineProblem makes the same line check without the chain, and VerifyText
 * turns the results into the printed report.
 */
#include "records/RecordVerify.h"

#include <nlohmann/json.hpp>

#include "console/Console.h"
#include "records/RecordFile.h"
#include "records/RecordId.h"
#include "records/RecordWords.h"
#include "records/SocketYield.h"

namespace ordevan {
namespace {

using Json = nlohmann::json;

// The bounds test comes first, so a text that is too short gives false instead of a read past its
// end.
bool Digits(std::string_view t, std::size_t at, std::size_t count) {
  if (at + count > t.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

// "2024-05-06T12:03:27Z", and from schema 3 on with milliseconds: "2024-05-06T12:03:27.118Z".
bool IsRecordTime(std::string_view t, bool milliseconds) {
  // Checks the shape only, digits and separators in their places, not the calendar: a month 13 is
  // taken. The exact size is tested first, which keeps the fixed positions below inside the text.
  const std::size_t size = milliseconds ? 24 : 20;
  if (t.size() != size || !Digits(t, 0, 4) || t[4] != '-' || !Digits(t, 5, 2) || t[7] != '-' ||
      !Digits(t, 8, 2) || t[10] != 'T' || !Digits(t, 11, 2) || t[13] != ':' ||
      !Digits(t, 14, 2) || t[16] != ':' || !Digits(t, 17, 2) || t.back() != 'Z') {
    return false;
  }
  // The final Z was matched through back(), at position 19 or 23, so with milliseconds only the
  // point and its three digits are left to check.
  return !milliseconds || (t[19] == '.' && Digits(t, 20, 3));
}

// Lowercase hex only. Links are compared as texts, so a hash has to come in one spelling.
bool IsSha256Text(std::string_view t) {
  return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A record's field against what its schema says of it.
class Fields {
 public:
  // Keeps a reference, not a copy: the parsed object must outlive the Fields, as it does in
  // CheckLine and CheckSteps.
  explicit Fields(const Json& o) : o_(o) {}
  const std::optional<std::string>& Problem() const { return problem_; }

  // The pointer leads into the parsed object. Null means the field is absent, which is a problem
  // only when it is required; the checks built on this return on null and add nothing to it.
  const Json* Get(const char* key, bool required) {
    const auto it = o_.find(key);
    if (it == o_.end()) {
      if (required) Fail(std::string("\"") + key + "\" is missing");
      return nullptr;
    }
    return &*it;
  }
  // A text, and when `fits` is given one it takes.
  void Text(const char* key, bool required, bool (*fits)(std::string_view) = nullptr,
            const char* what = "a text") {
    const Json* v = Get(key, required);
    if (!v) return;
    // The type is tested before get_ref, which throws on a value that is not a string. An optional
    // field that is present must still fit.
    if (!v->is_string() || (fits && !fits(v->get_ref<const std::string&>()))) {
      Fail(std::string("\"") + key + "\" is not " + what);
    }
  }
  void Count(const char* key, bool required, bool nullable = false) {
    const Json* v = Get(key, required);
    if (!v || (nullable && v->is_null())) return;
    // A parsed 5 is unsigned and passes at once; -5 is a signed integer and fails the second test;
    // 5.0 is a float and fails both.
    if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<long long>() >= 0)) {
      Fail(std::string("\"") + key + "\" is not a whole number");
    }
  }
  void Flag(const char* key) {
    const Json* v = Get(key, false);
    if (v && !v->is_boolean()) Fail(std::string("\"") + key + "\" is not true or false");
  }
  // Eight texts that each fit.
  void Eight(const Json* v, const char* key, bool (*fits)(std::string_view), const char* what) {
    if (!v) return;
    bool ok = v->is_array() && v->size() == 8;
    // `ok` is part of the loop condition, so nothing is indexed in a value that is not an array of
    // eight, and the first misfit ends the loop. Without `fits` an empty text passes too.
    for (std::size_t n = 0; ok && n < 8; ++n) {
      ok = (*v)[n].is_string() && (!fits || fits((*v)[n].get_ref<const std::string&>()));
    }
    if (!ok) Fail(std::string("\"") + key + "\" is not eight " + what);
  }
  void Counters(const char* key, bool required) {
    const Json* v = Get(key, required);
    if (!v || v->is_null()) return;
    // Exactly two members, so a third one is a problem as well. contains comes before the indexing
    // because [] on a const object needs the key to be there.
    if (!v->is_object() || v->size() != 2 || !v->contains("success") || !v->contains("fail") ||
        !(*v)["success"].is_number_unsigned() || !(*v)["fail"].is_number_unsigned()) {
      Fail(std::string("\"") + key + "\" is not the two counts, success and fail");
    }
  }
  void Fail(std::string why) {
    // The first problem stays and later ones are dropped. The checks can therefore run on after a
    // failure, and the order of their calls decides which problem is told.
    if (!problem_) problem_ = std::move(why);
  }

 private:
  const Json& o_;
  std::optional<std::string> problem_;
};

// Text and Eight take a bare function pointer with one argument, so lookups that give an optional,
// or need a second argument, are wrapped here into a yes or no.
bool IsKindWord(std::string_view t) { return RecordKindNamed(t).has_value(); }
bool IsOperationWord(std::string_view t) { return OperationNamed(t).has_value(); }
bool IsVerdictWord(std::string_view t) { return VerdictNamed(t).has_value(); }
bool IsStatusWord(std::string_view t) { return StatusNamed(t).has_value(); }
// An operation's or a cycle step's socket: the words of its schema.
bool IsSocketWord(std::string_view t) { return IsSocketResultWord(t); }
bool IsOldSocketWord3(std::string_view t) { return IsOldSocketWord(t); }
bool IsCycleWord(std::string_view t) { return FailedByCycleWord(t).has_value(); }
// FailedByCycleWord has no answer for an empty socket, which neither failed nor passed, so schema
// 4 adds that word here.
bool IsCycleWord4(std::string_view t) { return IsCycleWord(t) || t == kEmptySocketWord; }
bool IsRecordId(std::string_view t) { return IsUuidText(t, true); }
bool IsTime3(std::string_view t) { return IsRecordTime(t, true); }
bool IsTime2(std::string_view t) { return IsRecordTime(t, false); }
bool IsName(std::string_view t) { return !t.empty(); }

void CheckSteps(Fields& f, const Json* steps, bool v4) {
  if (!steps) return;
  if (!steps->is_array()) {
    f.Fail("\"steps\" is not a list");
    return;
  }
  for (const Json& step : *steps) {
    if (!step.is_object()) {
      f.Fail("a step is not an object");
      return;
    }
    // A step gets a Fields of its own, and its first problem is passed up to the line's. An empty
    // list of steps passes.
    Fields s(step);
    s.Text("step", true);
    s.Text("outcome", true, IsVerdictWord, "a verdict");
    s.Text("status", false, IsStatusWord, "a status");
    s.Eight(s.Get("sockets", false), "sockets", v4 ? IsSocketWord : IsOldSocketWord3,
            v4 ? "socket results" : "Success, Done or Fail");
    s.Eight(s.Get("readings", false), "readings", nullptr, "texts");
    s.Count("duration_ms", false);
    if (s.Problem()) f.Fail("a step: " + *s.Problem());
  }
}

// The line's problem, if any; its link, when it has one, into `link`.
std::optional<std::string> CheckLine(std::string_view line, std::optional<std::string>& link) {
  // Tested before parsing, so an overlong text does not reach the parser.
  if (line.size() > kMaxRecordLine) return std::string("longer than a record can be");
  const Json o = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (o.is_discarded()) return std::string("not JSON (cut short, or not a record)");
  if (!o.is_object()) return std::string("not a JSON object");
  // A line without the field counts as schema 1. The range is tested on the long long, before the
  // value is narrowed to int.
  int schema = 1;
  if (const auto it = o.find("schema"); it != o.end()) {
    if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 1000) {
      return std::string("\"schema\" is not a schema number");
    }
    schema = int(it->get<long long>());
  }
  // The rules of a later schema are not known here, so while kRecordSchema is 4 a line of schema 5
  // is reported instead of being passed as whole.
  if (schema > kRecordSchema) {
    return "a record of schema " + std::to_string(schema) + ", newer than this console knows (" +
           std::to_string(kRecordSchema) + "): it cannot be checked";
  }
  Fields f(o);
  const bool v3 = schema >= 3;
  const bool v4 = schema >= 4;
  // Version 1 lines are operations and say nothing of their kind.
  f.Text("record", schema >= 2, IsKindWord, "a kind of record");
  // A missing or unknown kind falls back to an operation so that the switch has a case to run. For
  // an unknown word the problem is already held, and whatever the operation checks find does not
  // replace it.
  const Json* kindField = f.Get("record", false);
  const RecordKind kind = kindField && kindField->is_string()
                              ? RecordKindNamed(kindField->get_ref<const std::string&>())
                                    .value_or(RecordKind::kOperation)
                              : RecordKind::kOperation;
  // With v3 as `required`, the field must be there from schema 3 on; in an older line it may be
  // absent, but is checked when present.
  f.Text("record_id", v3, IsRecordId, "a UUID of version 7");
  f.Text("version", v3);
  f.Text("time", schema >= 2, v3 ? IsTime3 : IsTime2,
         v3 ? "a UTC time with milliseconds" : "a UTC time");
  f.Text("host", v3);
  f.Text("station", schema >= 2, IsName, "a name");
  f.Text("port", v3);
  for (const char* key : {"operator", "lot", "work_order", "product"}) f.Text(key, false, IsName, "a name");
  f.Text("job_sha256", false, IsSha256Text, "a SHA-256");
  f.Text("package_sha256", false, IsSha256Text, "a SHA-256");
  f.Text("buffer_sha256", false, IsSha256Text, "a SHA-256");
  f.Text("image_sha256", false, IsSha256Text, "a SHA-256");
  f.Text("signer_key_id", false, [](std::string_view t) {
    return t.size() == 32 && t.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  }, "a key id");
  f.Text("prev_sha256", v3, IsSha256Text, "a SHA-256");
  switch (kind) {
    case RecordKind::kOperation:
      f.Text("operation", true, IsOperationWord, "an operation");
      f.Text("outcome", true, IsVerdictWord, "a verdict");
      f.Text("status", schema >= 2, IsStatusWord, "a status");
      f.Count("cycle", false);
      f.Eight(f.Get("sockets", false), "sockets", v4 ? IsSocketWord : IsOldSocketWord3,
              v4 ? "socket results" : "Success, Done or Fail");
      // Null is accepted for the two counts, but from schema 2 on leaving them out is a problem.
      f.Count("success_count", schema >= 2, true);
      f.Count("fail_count", schema >= 2, true);
      f.Count("duration_ms", schema >= 2);
      f.Flag("image_mismatch");
      break;
    case RecordKind::kCycle:
      f.Count("cycle", true);
      f.Text("outcome", true, IsVerdictWord, "a verdict");
      if (schema >= 4) {
        f.Eight(f.Get("sockets", false), "sockets", IsCycleWord4, "pass, fail or empty");
      } else {
        f.Eight(f.Get("sockets", false), "sockets", IsCycleWord, "pass or fail");
      }
      // Null where the ids were not read (the window's cycles), as the writer leaves them.
      if (const Json* ids = f.Get("socket_ids", false); ids && !ids->is_null()) {
        f.Eight(ids, "socket_ids", nullptr, "texts");
      }
      f.Counters("counters_before", false);
      f.Counters("counters_after", false);
      // Unlike the other hashes, this one may also be an empty text.
      f.Text("file_sha256", false, [](std::string_view t) { return t.empty() || IsSha256Text(t); },
             "a SHA-256");
      CheckSteps(f, f.Get("steps", true), v4);
      f.Count("duration_ms", true);
      f.Flag("image_mismatch");
      break;
    case RecordKind::kAccess:
      f.Text("operation", true, IsOperationWord, "an operation");
      f.Text("outcome", true, IsVerdictWord, "a verdict");
      f.Text("status", true, IsStatusWord, "a status");
      break;
  }
  // A line with a problem hands out no link, so the chain is compared only for lines that fit
  // their schema.
  if (!f.Problem()) {
    if (const auto it = o.find(std::string(kPrevField)); it != o.end()) {
      link = it->get<std::string>();
    }
  }
  return f.Problem();
}

}  // namespace

std::optional<std::string> RecordLineProblem(std::string_view line) {
  std::optional<std::string> link;
  return CheckLine(line, link);
}

bool RecordVerifier::Check(std::istream& in, const std::string& name) {
  // Once a break is found, further files are refused and get no entry in Files().
  if (broken_) return false;
  VerifiedFile file;
  file.name = name;
  // Ends the check at the current line: it marks the file, keeps the place and the reason, and
  // lists the file, so the report names a broken file too.
  auto broken = [&](uint64_t line, uint64_t offset, std::string why) {
    file.whole = false;
    broken_ = BrokenLink{name, line, offset, std::move(why)};
    files_.push_back(file);
    return false;
  };
  std::string previous;  // the SHA-256 of the line before, in this file
  uint64_t offset = 0;
  std::string line;
  for (uint64_t number = 1;; ++number) {
    // A line at most a record long, and one byte more to tell a longer one.
    line.clear();
    bool ended = false;
    // Characters beyond kMaxRecordLine + 1 are read but not kept, so an overlong line takes no
    // more memory than that.
    for (char c; in.get(c);) {
      if (c == '\n') {
        ended = true;
        break;
      }
      if (line.size() <= kMaxRecordLine) line.push_back(c);
    }
    // Only bad() means a read error. Reaching the end of the file sets the eof and fail bits,
    // which end the loop above in the ordinary way.
    if (in.bad()) return broken(number, offset, "the file cannot be read on");
    // No line end and no characters: the file ended after its last line. An empty line that has
    // its line end goes on and is reported as not JSON.
    if (!ended && line.empty()) break;
    ++file.lines;
    if (line.size() > kMaxRecordLine) return broken(number, offset, "longer than a record can be");
    if (!ended) return broken(number, offset, "the last line is cut short (it has no line end)");
    std::optional<std::string> link;
    if (auto problem = CheckLine(line, link)) return broken(number, offset, *problem);
    // A line without a link has nothing to compare, but its hash is still taken below, which ties
    // the next linked line to it.
    if (link) {
      const std::string& prev = *link;
      const bool start = prev == kChainStart;
      if (number == 1) {
        // Given file A and then B, whose first line holds the hash of A's last line, B continues
        // A. B given alone finds lastFileEnd_ empty and is reported as broken.
        file.continues = !start && !lastFileEnd_.empty() && prev == lastFileEnd_;
        if (!start && !file.continues) {
          return broken(number, offset,
                        "its link names a line that is not there: the lines before it are "
                        "missing (the file was cut at its front), or it continues another file "
                        "(a rotated one: give that file first)");
        }
      } else if (start) {
        return broken(number, offset,
                      "its link starts a new chain in the middle of the file: the lines before "
                      "it do not belong to it (a file put together)");
      } else if (prev != previous) {
        return broken(number, offset,
                      "its link is not the SHA-256 of the line before it: that line was "
                      "changed, removed or put in");
      }
      ++file.linked;
    }
    previous = LineSha256(line);
    // One more for the line end, which is not kept in `line`: a first line of 300 characters puts
    // the second at byte 301.
    offset += line.size() + 1;
  }
  // Reached only when the whole file passed. An empty file leaves an empty text here, so the file
  // after it cannot continue the one before.
  lastFileEnd_ = previous;
  files_.push_back(file);
  return true;
}

std::string VerifyText(const RecordVerifier& v) {
  std::string out;
  for (const VerifiedFile& f : v.Files()) {
    out += f.name + ": ";
    if (!f.whole) {
      out += "broken\n";
      continue;
    }
    out += FormatText("%llu lines, whole", (unsigned long long)f.lines);
    if (f.linked > 0) {
      out += FormatText("; %llu of them linked", (unsigned long long)f.linked);
      out += f.continues ? ", continuing the file before it" : ", from the start of a chain";
    }
    // A file of 10 lines with 4 linked gets this remark; an empty file has 0 of both and does not.
    if (f.linked < f.lines) out += "; lines of schemas 1 and 2 carry no link";
    out += "\n";
  }
  if (const auto& b = v.Broken()) {
    out += FormatText("%s:%llu (byte %llu): the first broken link: %s\n", b->file.c_str(),
                      (unsigned long long)b->line, (unsigned long long)b->offset, b->why.c_str());
  }
  return out;
}

}  // namespace ordevan
