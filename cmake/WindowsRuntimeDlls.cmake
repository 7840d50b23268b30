# Installs the DLLs ORDEVAN_EXECUTABLE links that are not Windows' own, found in
# ORDEVAN_RUNTIME_DIRS (the toolchain's), beside it, stripped with ORDEVAN_STRIP. Run at install
# time (InstallWindows.cmake).
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${ORDEVAN_OBJDUMP}")
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${ORDEVAN_EXECUTABLE}"
  DIRECTORIES ${ORDEVAN_RUNTIME_DIRS}
  RESOLVED_DEPENDENCIES_VAR runtime
  UNRESOLVED_DEPENDENCIES_VAR missing
  # Windows' own, on every machine.
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    "^(kernel32|msvcrt|advapi32|bcrypt|ole32|shell32|user32|ws2_32|ntdll)\\.dll$")
if(missing)
  message(FATAL_ERROR "ordevan-cli.exe links DLLs found nowhere: ${missing}")
endif()
file(INSTALL ${runtime} DESTINATION "${CMAKE_INSTALL_PREFIX}" FOLLOW_SYMLINK_CHAIN)
# The toolchain's DLLs carry their debug information (libstdc++: 23.7 MB, 2 MB without).
foreach(dll ${runtime})
  get_filename_component(name "${dll}" NAME)
  execute_process(COMMAND "${ORDEVAN_STRIP}" --strip-unneeded "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${name}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${name} could not be stripped")
  endif()
endforeach()
