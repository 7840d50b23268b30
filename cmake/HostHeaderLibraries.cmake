# A cross build takes the header-only libraries (CLI11, nlohmann-json) from the build machine's
# Debian packages. Their own package files would put the machine's whole /usr/include on the
# target's include path, so each gets a folder of its own headers only, and a package file of
# ours that find_package reads in their place.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers}/include)
foreach(entry "CLI11;CLI11::CLI11;CLI" "nlohmann_json;nlohmann_json::nlohmann_json;nlohmann")
  list(GET entry 0 package)
  list(GET entry 1 target)
  list(GET entry 2 folder)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "No /usr/include/${folder}: install scripts/install-deps.sh's packages")
  endif()
  if(NOT EXISTS ${host_headers}/include/${folder})
    file(CREATE_LINK /usr/include/${folder} ${host_headers}/include/${folder} SYMBOLIC)
  endif()
  file(WRITE ${host_headers}/${package}/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES\n"
       "    INTERFACE_INCLUDE_DIRECTORIES ${host_headers}/include)\n"
       "endif()\n")
  set(${package}_DIR ${host_headers}/${package} CACHE PATH "" FORCE)
endforeach()
