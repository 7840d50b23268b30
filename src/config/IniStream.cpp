/*
 * Parses INI text one line at a time, pulling lines from a reader callback and passing each key
 * with its section to a handler. Lines are trimmed and split in place in a single stack buffer, so
 * the section and the last key are copied out before the next read overwrites them. A bad line or
 * a refused key does not end the pass; the number of the first one is kept and returned.
 */
#include <ini.h>

#include <cctype>
#include <cstring>

namespace {

// As Debian's build of inih has them.
constexpr int kMaxLine = 200;
constexpr std::size_t kMaxSection = 50;
constexpr std::size_t kMaxName = 50;

// The cast matters: std::isspace is undefined for a negative char, which a UTF-8 byte can be.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

char* RightStrip(char* s) {
  char* p = s + std::strlen(s);
  while (p > s && IsSpace(p[-1])) *--p = '\0';
  return s;
}

char* LeftSkip(char* s) {
  while (*s && IsSpace(*s)) ++s;
  return s;
}

// The first of `chars` (any when null) or the start of a comment after a blank, else the end.
char* FindCharsOrComment(char* s, const char* chars) {
  bool wasSpace = false;
  // A semicolon counts only after a blank: "a;b" stays whole, "a ;b" ends at the semicolon.
  while (*s && (!chars || !std::strchr(chars, *s)) && !(wasSpace && *s == ';')) {
    wasSpace = IsSpace(*s);
    ++s;
  }
  return s;
}

// Cuts a longer text silently: with size 50, at most 49 bytes and the terminator are kept.
void CopyBounded(char* to, const char* from, std::size_t size) {
  const std::size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

extern "C" int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user) {
  char line[kMaxLine];
  char section[kMaxSection] = "";
  char previousName[kMaxName] = "";
  int lineNumber = 0;
  int error = 0;
  while (reader(line, kMaxLine, stream) != nullptr) {
    ++lineNumber;
    char* start = line;
    if (lineNumber == 1 && static_cast<unsigned char>(start[0]) == 0xEF &&
        static_cast<unsigned char>(start[1]) == 0xBB &&
        static_cast<unsigned char>(start[2]) == 0xBF) {
      start += 3;
    }
    start = LeftSkip(RightStrip(start));
    if (*start == '\0' || *start == ';' || *start == '#') continue;
    if (*previousName && start > line) {
      // An indented line goes on with the value above it.
      char* end = FindCharsOrComment(start, nullptr);
      *end = '\0';
      RightStrip(start);
      if (!handler(user, section, previousName, start) && !error) error = lineNumber;
    } else if (*start == '[') {
      char* end = FindCharsOrComment(start + 1, "]");
      if (*end == ']') {
        *end = '\0';
        CopyBounded(section, start + 1, sizeof section);
        *previousName = '\0';
      } else if (!error) {
        error = lineNumber;
      }
    } else {
      // The first separator wins: "a:b=c" gives the name "a" and the value "b=c".
      char* end = FindCharsOrComment(start, "=:");
      if (*end != '=' && *end != ':') {
        if (!error) error = lineNumber;
        continue;
      }
      *end = '\0';
      char* name = RightStrip(start);
      char* value = end + 1;
      // Searched before the leading blanks go, so that "name = ;x" yields an empty value.
      end = FindCharsOrComment(value, nullptr);
      *end = '\0';
      value = LeftSkip(value);
      RightStrip(value);
      CopyBounded(previousName, name, sizeof previousName);
      if (!handler(user, section, name, value) && !error) error = lineNumber;
    }
  }
  return error;
}
