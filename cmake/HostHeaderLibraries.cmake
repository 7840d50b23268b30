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

# The ELF structures come from the build machine's C library (<elf.h>, Debian's libc6-dev):
# the target has none. The header needs one more of that library, the auxiliary vector's
# numbers, which its own folder finds there as well.
set(ORDEVAN_HOST_ELF_INCLUDE ${host_headers}/elf)
file(GLOB host_auxv /usr/include/*/bits/auxv.h /usr/include/bits/auxv.h)
if(NOT EXISTS /usr/include/elf.h OR NOT host_auxv)
  message(FATAL_ERROR "No /usr/include/elf.h: install scripts/install-deps.sh's packages")
endif()
list(GET host_auxv 0 host_auxv)
file(MAKE_DIRECTORY ${ORDEVAN_HOST_ELF_INCLUDE}/bits)
foreach(pair "/usr/include/elf.h;elf.h" "${host_auxv};bits/auxv.h")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT EXISTS ${ORDEVAN_HOST_ELF_INCLUDE}/${to})
    file(CREATE_LINK ${from} ${ORDEVAN_HOST_ELF_INCLUDE}/${to} SYMBOLIC)
  endif()
endforeach()
