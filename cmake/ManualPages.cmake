# Builds the manual that ships with the window program: the README and every program's manual
# page as HTML, with the README's pictures, in one folder. Run as a script:
#   cmake -DMARKDOWN=... -DMAN2HTML=... -DGZIP=... -DREADME=... -DOUT=... -DPAGES=a.1.gz|b.5.gz
#         -P ManualPages.cmake
# Every page is written under a temporary name and renamed, so a failed run leaves no half page.
cmake_minimum_required(VERSION 3.22)

function(write_page path text)
  file(WRITE "${path}.part" "${text}")
  file(RENAME "${path}.part" "${path}")
endfunction()

set(head_start "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n")
set(style "<style>body{font-family:sans-serif;max-width:60em;margin:1em auto;padding:0 1em;line-height:1.4}pre,code{background:#f4f4f4}pre{padding:.5em;overflow:auto}table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em}img{max-width:100%}nav{border-bottom:1px solid #ccc;padding-bottom:.5em}</style>\n")

file(MAKE_DIRECTORY "${OUT}")
string(REPLACE "|" ";" PAGES "${PAGES}")

# The manual pages, and the links to them.
set(nav "<nav><a href=\"index.html\">Manual</a>")
foreach(page ${PAGES})
  get_filename_component(name "${page}" NAME)
  string(REGEX REPLACE "^.*\\.([0-9])\\.gz$" "\\1" section "${name}")
  string(REGEX REPLACE "\\.[0-9]\\.gz$" "" name "${name}")
  execute_process(COMMAND "${GZIP}" -dc "${page}" COMMAND "${MAN2HTML}" -r
                  OUTPUT_VARIABLE html RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the manual page ${page} could not be turned into HTML")
  endif()
  # The converter writes for a web server: a header line, a link to its own index and a
  # footer with the time of the run. None of that belongs in a manual that ships.
  string(FIND "${html}" "<" first)
  string(SUBSTRING "${html}" ${first} -1 html)
  string(REPLACE "<A HREF=\"../index.html\">Return to Main Contents</A>"
                 "<A HREF=\"index.html\">The manual</A>" html "${html}")
  string(REGEX REPLACE "This document was created by.*</BODY>" "</BODY>" html "${html}")
  write_page("${OUT}/${name}.${section}.html" "${html}")
  string(APPEND nav " | <a href=\"${name}.${section}.html\">${name}(${section})</a>")
endforeach()
string(APPEND nav "</nav>\n")

# The README, with its pictures beside it.
execute_process(COMMAND "${MARKDOWN}" -x tables -x fenced_code -o html "${README}"
                OUTPUT_VARIABLE body RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${README} could not be turned into HTML")
endif()
get_filename_component(source_dir "${README}" DIRECTORY)
string(REGEX MATCHALL "src=\"[^\":]+\"" pictures "${body}")
foreach(picture ${pictures})
  string(REGEX REPLACE "^src=\"(.*)\"$" "\\1" picture "${picture}")
  get_filename_component(picture_dir "${picture}" DIRECTORY)
  file(COPY "${source_dir}/${picture}" DESTINATION "${OUT}/${picture_dir}")
endforeach()
write_page("${OUT}/index.html"
  "${head_start}<title>Ordevan console: manual</title>\n${style}</head>\n<body>\n${nav}${body}\n</body>\n</html>\n")
