# The Windows package: a ZIP of ordevan-cli.exe with the toolchain's runtime DLLs it links
# (found from the program itself, as the Debian package's dependencies are), the examples, the
# README and the copyright. `cpack` in the build directory makes ordevan-VERSION-win64.zip.

# Where the toolchain keeps its DLLs: beside libstdc++ and beside winpthread.
set(runtime_dirs)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
    get_filename_component(dir "${found}" DIRECTORY)
    get_filename_component(dir "${dir}" REALPATH)
    list(APPEND runtime_dirs "${dir}")
  endif()
endforeach()
list(REMOVE_DUPLICATES runtime_dirs)
set(ORDEVAN_WINDOWS_RUNTIME_DIRS "${runtime_dirs}" CACHE INTERNAL "")

install(TARGETS ordevan-cli RUNTIME DESTINATION .)
# install(TARGETS ... RUNTIME_DEPENDENCIES) refuses a cross build; the same look-up runs here.
install(CODE "set(ORDEVAN_EXECUTABLE \"$<TARGET_FILE:ordevan-cli>\")
set(ORDEVAN_OBJDUMP \"${CMAKE_OBJDUMP}\")
set(ORDEVAN_STRIP \"${CMAKE_STRIP}\")
set(ORDEVAN_RUNTIME_DIRS \"${runtime_dirs}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/WindowsRuntimeDlls.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.hex ${PROJECT_SOURCE_DIR}/examples/demo.job
        DESTINATION examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION . RENAME COPYRIGHT.txt)

set(CPACK_PACKAGE_NAME ordevan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
# Unpacks into ordevan-VERSION-win64\ with the program at its top.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
