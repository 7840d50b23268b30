# Installing like a desktop program: binaries, the desktop entry, icons, manual pages, and a
# Debian package whose dependencies are computed from the binaries.
include(GNUInstallDirs)

set(ordevan_programs ordevan-cli ordevan-unitsim)
if(TARGET ordevan)
  list(PREPEND ordevan_programs ordevan)
endif()
install(TARGETS ${ordevan_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET ordevan)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/ordevan.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/ordevan-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ordevan.png)
  endforeach()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.hex ${PROJECT_SOURCE_DIR}/examples/demo.job
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The udev rule for the unit's port. Its USB ids are the unit's, which only its owner can read
# off it (udevadm info), so it is installed as a template to fill in; a build for a known unit
# may give them and install the rule itself.
set(ORDEVAN_USB_VENDOR_ID "" CACHE STRING "The unit's USB vendor id (4 hex digits): installs the udev rule")
set(ORDEVAN_USB_PRODUCT_ID "" CACHE STRING "The unit's USB product id (4 hex digits)")
install(FILES ${PROJECT_SOURCE_DIR}/resources/udev/60-ordevan.rules.in
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ordevan)
if(ORDEVAN_USB_VENDOR_ID OR ORDEVAN_USB_PRODUCT_ID)
  foreach(id ORDEVAN_USB_VENDOR_ID ORDEVAN_USB_PRODUCT_ID)
    if(NOT ${id} MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
      message(FATAL_ERROR "${id} must be 4 lower-case hexadecimal digits, not '${${id}}'")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/resources/udev/60-ordevan.rules.in
                 ${CMAKE_CURRENT_BINARY_DIR}/60-ordevan.rules @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/60-ordevan.rules DESTINATION lib/udev/rules.d)
endif()

# Bash completion, made by the program from its own step table.
if(NOT CMAKE_CROSSCOMPILING)
  set(completion ${CMAKE_CURRENT_BINARY_DIR}/completion/ordevan-cli)
  add_custom_command(
    OUTPUT ${completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/completion
    COMMAND $<TARGET_FILE:ordevan-cli> --completion bash > ${completion}
    DEPENDS ordevan-cli
    COMMENT "Bash completion of ordevan-cli")
  add_custom_target(completion ALL DEPENDS ${completion})
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# Debian wants the changelog and the manual pages compressed, reproducibly.
find_program(GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
add_custom_target(changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} ${PROJECT_SOURCE_DIR}/resources/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages are made from each program's own --help and --version, so they cannot drift.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
  set(man_pages)
  set(name_ordevan "desktop console of the Ordevan gang programmer")
  set(name_ordevan-cli "drive the Ordevan gang programmer without a window")
  set(name_ordevan-unitsim "simulated Ordevan programmer unit on a pseudo-terminal")
  foreach(prog ${ordevan_programs})
    set(page ${man_dir}/${prog}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${name_${prog}}"
              --output=${page}
              $<TARGET_FILE:${prog}>
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${prog}
      COMMENT "Manual page of ${prog}")
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The manual the window opens when the maker's web pages cannot be reached: the README and the
# manual pages as HTML, beside the program in the build tree and under the documentation
# directory when installed.
find_program(MARKDOWN markdown_py)
find_program(MAN2HTML man2html)
if(TARGET ordevan AND MARKDOWN AND MAN2HTML AND HELP2MAN)
  get_target_property(ordevan_dir ordevan BINARY_DIR)
  set(manual_dir ${ordevan_dir}/manual)
  set(manual_sources ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/main-window.png
      ${PROJECT_SOURCE_DIR}/cmake/ManualPages.cmake)
  # A list does not survive the command line whole; the script splits it again.
  string(REPLACE ";" "|" manual_pages "${man_pages}")
  add_custom_command(
    OUTPUT ${manual_dir}/index.html
    COMMAND ${CMAKE_COMMAND} -DMARKDOWN=${MARKDOWN} -DMAN2HTML=${MAN2HTML} -DGZIP=${GZIP}
            -DREADME=${PROJECT_SOURCE_DIR}/README.md -DOUT=${manual_dir} -DPAGES=${manual_pages}
            -P ${PROJECT_SOURCE_DIR}/cmake/ManualPages.cmake
    DEPENDS ${manual_sources} ${man_pages}
    COMMENT "The manual beside the window program"
    VERBATIM)
  add_custom_target(manual ALL DEPENDS ${manual_dir}/index.html)
  install(DIRECTORY ${manual_dir}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/manual)
else()
  message(STATUS "No manual beside the window program: markdown_py, man2html or help2man missing")
endif()

set(CPACK_PACKAGE_NAME ordevan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ordevan console developers <console@ordevan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Console of the Ordevan eight-socket gang programmer")
set(CPACK_PACKAGE_DESCRIPTION
    "The desktop console and the headless front end of the Ordevan gang\n programmer, with a simulated unit for trying it out without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the binaries themselves (dpkg-shlibdeps), never a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The one thing no binary links: Qt loads its platform plugins at run time.
if(TARGET ordevan)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
include(CPack)
