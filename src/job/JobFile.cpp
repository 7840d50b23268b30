#include "job/JobFile.h"

#include <array>
#include <fstream>

#include "job/JobPaths.h"
#include "job/StepTable.h"
#include "platform/Sha256.h"

namespace ordevan::job {
namespace {

// Every blank a job file may hold between words: a form feed or vertical tab is no step.
constexpr std::string_view kJobBlanks = " \t\r\f\v";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The words of one job line; a step's last argument may hold blanks (a file name): the rest of
// the line.
std::vector<std::string> JobLineTokens(std::string_view line) {
  std::vector<std::string> words;
  std::vector<std::size_t> starts;
  for (std::size_t at = line.find_first_not_of(kJobBlanks); at != std::string_view::npos;) {
    const std::size_t end = line.find_first_of(kJobBlanks, at);
    starts.push_back(at);
    words.emplace_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(kJobBlanks, end);
  }
  const StepSpec* spec = words.empty() ? nullptr : FindStep(words[0]);
  if (spec && spec->argCount > 0 && words.size() > std::size_t(spec->argCount) + 1) {
    std::string_view rest = line.substr(starts[std::size_t(spec->argCount)]);
    rest.remove_suffix(rest.size() - (rest.find_last_not_of(kJobBlanks) + 1));
    words.resize(std::size_t(spec->argCount));
    words.emplace_back(rest);
  }
  return words;
}

// One line of a job, read into `tokens`; `path` names the job in messages, and its folder is
// where relative file arguments are found from when `resolveFiles` is set.
bool TakeJobLine(std::string& line, int number, const std::string& path, bool resolveFiles,
                 std::vector<std::string>& tokens, std::string& error) {
  // Editors on some systems put a byte-order mark in front of the first line.
  if (number == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  const std::size_t first = line.find_first_not_of(kJobBlanks);
  if (first != std::string::npos && line[first] != '#') {
    std::vector<std::string> words = JobLineTokens(line);
    std::vector<Step> steps;
    std::string problem;
    if (!ParseSteps(words, steps, problem)) {
      error = "job file " + path + ", line " + std::to_string(number) + ": " + problem;
      return false;
    }
    // A line may hold more than one step: each finds its files from the job's folder.
    for (const Step& step : steps) {
      std::vector<std::string> stepWords{std::string(step.spec->name)};
      stepWords.insert(stepWords.end(), step.args.begin(), step.args.end());
      if (resolveFiles) ResolveFileArguments(path, stepWords);
      tokens.insert(tokens.end(), stepWords.begin(), stepWords.end());
    }
  }
  return true;
}

std::string TooLongLine(const std::string& path, int number) {
  return "job file " + path + ", line " + std::to_string(number) + ": longer than " +
         std::to_string(kMaxJobLine) + " characters";
}

}  // namespace

bool ReadJobFile(const std::string& path, std::vector<std::string>& tokens, std::string& error,
                 std::string* sha256) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the job file " + path;
    return false;
  }
  // The digest of the very bytes the steps come from, whatever lies under the name later.
  platform::Sha256 digest;
  const auto take = [&](char c) {
    if (sha256) digest.Update(reinterpret_cast<const uint8_t*>(&c), 1);
  };
  std::string line;
  line.reserve(kMaxJobLine);
  for (int number = 1;; ++number) {
    line.clear();
    bool ended = false;
    for (char c; in.get(c);) {
      take(c);
      // LF, CR LF, and the bare CR of old Mac editors: each ends a line, so no file is ever
      // read as one long line whose later steps would lose their line's place.
      if (c == '\n' || c == '\r') {
        if (c == '\r' && in.peek() == '\n') {
          in.get(c);
          take(c);
        }
        ended = true;
        break;
      }
      if (line.size() == kMaxJobLine) {
        error = TooLongLine(path, number);
        return false;
      }
      line.push_back(c);
    }
    if (in.bad()) {
      error = "cannot read the job file " + path;
      return false;
    }
    if (!ended && line.empty()) break;
    if (!TakeJobLine(line, number, path, true, tokens, error)) return false;
    if (!ended) break;
  }
  if (sha256) {
    std::array<uint8_t, 32> sum{};
    if (!digest.Finish(sum)) {
      error = "cannot read the job file " + path + ": its SHA-256 could not be computed";
      return false;
    }
    *sha256 = platform::Sha256Text(sum);
  }
  return true;
}

bool ParseJobText(std::string_view text, const std::string& name, std::vector<std::string>& tokens,
                  std::string& error) {
  std::string line;
  for (int number = 1; !text.empty(); ++number) {
    // LF, CR LF and a bare CR each end a line, as in a job file on disk.
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view content = text.substr(0, end);
    if (content.size() > kMaxJobLine) {
      error = TooLongLine(name, number);
      return false;
    }
    line.assign(content);
    if (!TakeJobLine(line, number, name, false, tokens, error)) return false;
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
      ++next;
    }
    text.remove_prefix(next);
  }
  return true;
}

}  // namespace ordevan::job
