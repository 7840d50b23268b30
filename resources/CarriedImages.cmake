# The carried application firmware and FPGA code, compiled into ordevan_core. Included from
# src/firmware. The maker's files are used where they exist; otherwise deterministic stand-ins
# of the same lengths (see resources/README.md).

set(ORDEVAN_APPLICATION_IMAGE "${PROJECT_SOURCE_DIR}/resources/firmware/app.bin"
    CACHE FILEPATH "The maker's application firmware image (260840 bytes)")
set(ORDEVAN_FPGA_IMAGE "${PROJECT_SOURCE_DIR}/resources/firmware/fpga.bin"
    CACHE FILEPATH "The maker's FPGA code image (149554 bytes)")

option(ORDEVAN_REQUIRE_CARRIED_IMAGES
       "Stop the configure when a maker's image is missing instead of carrying a stand-in" OFF)

add_executable(ordevan-embed-image ${PROJECT_SOURCE_DIR}/resources/EmbedImage.cpp)
target_include_directories(ordevan-embed-image PRIVATE ${PROJECT_SOURCE_DIR}/src)

set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/carried)
file(MAKE_DIRECTORY ${generated_dir})

# ordevan_carried_image(FUNCTION name LENGTH n FILE path STAND_IN name): one generated source.
function(ordevan_carried_image)
  cmake_parse_arguments(I "" "FUNCTION;LENGTH;FILE;STAND_IN" "" ${ARGN})
  set(out ${generated_dir}/${I_FUNCTION}.cpp)
  if(EXISTS "${I_FILE}")
    message(STATUS "Carried image ${I_FUNCTION}: ${I_FILE}")
    set(source --file "${I_FILE}")
    set(depends "${I_FILE}")
  elseif(ORDEVAN_REQUIRE_CARRIED_IMAGES)
    message(FATAL_ERROR "Carried image ${I_FUNCTION}: no ${I_FILE}")
  else()
    message(WARNING "Carried image ${I_FUNCTION}: no ${I_FILE}; this build carries a stand-in "
                    "and must not be used to upgrade a real unit")
    set(source --stand-in ${I_STAND_IN})
    set(depends "")
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ordevan-embed-image ${out} ${I_FUNCTION} ${I_LENGTH} ${source}
    DEPENDS ordevan-embed-image ${depends}
    COMMENT "Embedding ${I_FUNCTION}"
    VERBATIM)
  set(carried_sources ${carried_sources} ${out} PARENT_SCOPE)
endfunction()

set(carried_sources "")
ordevan_carried_image(FUNCTION ApplicationImage LENGTH 260840
                      FILE "${ORDEVAN_APPLICATION_IMAGE}" STAND_IN application)
ordevan_carried_image(FUNCTION FpgaImage LENGTH 149554
                      FILE "${ORDEVAN_FPGA_IMAGE}" STAND_IN fpga)

# A file dropped in (or removed) later changes these directories, which makes the next build
# configure again and pick it up.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources)
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/resources/firmware)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/resources/firmware)
endif()

# The generated sources belong to this directory's custom commands, so they are compiled here
# and their objects handed to the core.
add_library(ordevan_carried_images OBJECT ${carried_sources})
target_include_directories(ordevan_carried_images PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_sources(ordevan_core PRIVATE $<TARGET_OBJECTS:ordevan_carried_images>)
