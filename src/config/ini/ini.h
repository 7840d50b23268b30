#pragma once
// The part of inih's interface the configuration file uses, for builds whose system carries
// no inih (Debian packages it for the build machine only, not for MinGW). IniStream.cpp reads
// the dialect of Debian's inih build with it: ; and # start a comment line, " ;" starts a
// comment after a value, name = value or name : value, [section] lines, indented lines
// continue the value above, a UTF-8 byte-order mark is skipped, every line goes on to the end.
#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);
typedef char* (*ini_reader)(char* str, int num, void* stream);

// 0 when every line parsed and the handler took every key, else the number of the first line
// that did not.
int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user);

#ifdef __cplusplus
}
#endif
