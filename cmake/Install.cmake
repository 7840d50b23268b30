# Installing like a desktop program, in three Debian packages whose dependencies are computed
# from the binaries: ordevan-cli (the headless front end, the services and the files the others
# share; no Qt), ordevan (the window) and ordevan-unitsim (the simulated unit).
include(GNUInstallDirs)

set(ordevan_programs ordevan-cli ordevan-unitsim)
if(TARGET ordevan)
  list(PREPEND ordevan_programs ordevan)
endif()
set(component_ordevan window)
set(component_ordevan-cli cli)
set(component_ordevan-unitsim unitsim)
foreach(prog ${ordevan_programs})
  install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component_${prog}})
endforeach()
# Each package's own documentation folder, as Debian wants it.
set(doc_ordevan ${CMAKE_INSTALL_DATADIR}/doc/ordevan)
set(doc_ordevan-cli ${CMAKE_INSTALL_DATADIR}/doc/ordevan-cli)
set(doc_ordevan-unitsim ${CMAKE_INSTALL_DATADIR}/doc/ordevan-unitsim)

if(TARGET ordevan)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/ordevan.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/com.ordevan.console.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/ordevan-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ordevan.png COMPONENT window)
  endforeach()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.hex ${PROJECT_SOURCE_DIR}/examples/demo.job
        DESTINATION ${doc_ordevan-cli}/examples COMPONENT cli)

# A station as a service: the units, the account they run as, the rotation of their logs and
# the system's configuration file (every key commented out). The units find the program where
# the package puts it.
set(ORDEVAN_SERVICE_BINDIR /usr/bin CACHE PATH "Where the service units find ordevan-cli")
foreach(unit ordevan-station@.service ordevan-line@.service ordevan-publish@.service)
  set(source ${PROJECT_SOURCE_DIR}/resources/systemd/${unit})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REPLACE "ExecStart=/usr/bin/" "ExecStart=${ORDEVAN_SERVICE_BINDIR}/" text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/systemd/${unit} "${text}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/systemd/${unit} DESTINATION lib/systemd/system
          COMPONENT cli)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/systemd/ordevan.sysusers
        DESTINATION lib/sysusers.d RENAME ordevan.conf COMPONENT cli)
# The program reads /etc/ordevan/ordevan.conf wherever it is installed.
install(FILES ${PROJECT_SOURCE_DIR}/resources/ordevan.conf DESTINATION /etc/ordevan COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/resources/logrotate/ordevan DESTINATION /etc/logrotate.d
        COMPONENT cli)

# The udev rule for the unit's port. Its USB ids are the unit's, which only its owner can read
# off it (udevadm info), so it is installed as a template to fill in; a build for a known unit
# may give them and install the rule itself.
set(ORDEVAN_USB_VENDOR_ID "" CACHE STRING "The unit's USB vendor id (4 hex digits): installs the udev rule")
set(ORDEVAN_USB_PRODUCT_ID "" CACHE STRING "The unit's USB product id (4 hex digits)")
install(FILES ${PROJECT_SOURCE_DIR}/resources/udev/60-ordevan.rules.in
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ordevan COMPONENT cli)
if(ORDEVAN_USB_VENDOR_ID OR ORDEVAN_USB_PRODUCT_ID)
  foreach(id ORDEVAN_USB_VENDOR_ID ORDEVAN_USB_PRODUCT_ID)
    if(NOT ${id} MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
      message(FATAL_ERROR "${id} must be 4 lower-case hexadecimal digits, not '${${id}}'")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/resources/udev/60-ordevan.rules.in
                 ${CMAKE_CURRENT_BINARY_DIR}/60-ordevan.rules @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/60-ordevan.rules DESTINATION lib/udev/rules.d
          COMPONENT cli)
endif()

# Completion for bash and zsh, made by the program from its own step table, where each shell
# looks for it.
if(NOT CMAKE_CROSSCOMPILING)
  set(completion_dir ${CMAKE_CURRENT_BINARY_DIR}/completion)
  set(bash_completion ${completion_dir}/ordevan-cli)
  set(zsh_completion ${completion_dir}/_ordevan-cli)
  add_custom_command(
    OUTPUT ${bash_completion} ${zsh_completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${completion_dir}
    COMMAND $<TARGET_FILE:ordevan-cli> --completion bash > ${bash_completion}
    COMMAND $<TARGET_FILE:ordevan-cli> --completion zsh > ${zsh_completion}
    DEPENDS ordevan-cli
    COMMENT "Shell completion of ordevan-cli")
  add_custom_target(completion ALL DEPENDS ${bash_completion} ${zsh_completion})
  install(FILES ${bash_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          COMPONENT cli)
  install(FILES ${zsh_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
          COMPONENT cli)
endif()

# Debian wants the changelog and the manual pages compressed, reproducibly, and each package's
# changelog and copyright in its own documentation folder.
find_program(GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
add_custom_target(changelog ALL DEPENDS ${changelog_gz})
foreach(prog ${ordevan_programs})
  install(FILES ${changelog_gz} ${PROJECT_SOURCE_DIR}/resources/debian/copyright
          DESTINATION ${doc_${prog}} COMPONENT ${component_${prog}})
endforeach()

# Manual pages are made from each program's own --help and --version, so they cannot drift;
# an include file adds what --help does not say (resources/man/PROGRAM.h2m). The file formats
# have pages of their own.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
  set(man_pages)
  set(name_ordevan "desktop console of the Ordevan gang programmer")
  set(name_ordevan-cli "drive the Ordevan gang programmer without a window")
  set(name_ordevan-unitsim "simulated Ordevan programmer unit on a pseudo-terminal")
  foreach(prog ${ordevan_programs})
    set(page ${man_dir}/${prog}.1)
    set(include ${PROJECT_SOURCE_DIR}/resources/man/${prog}.h2m)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${name_${prog}}"
              --include=${include} --output=${page}
              "sh ${PROJECT_SOURCE_DIR}/cmake/ManualHelp.sh $<TARGET_FILE:${prog}>"
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${prog} ${include} ${PROJECT_SOURCE_DIR}/cmake/ManualHelp.sh
      COMMENT "Manual page of ${prog}")
    list(APPEND man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${component_${prog}})
  endforeach()
  foreach(format ordevan.conf ordevan-job ordevan-json)
    set(page ${man_dir}/${format}.5)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/resources/man/${format}.5 > ${page}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/resources/man/${format}.5)
    list(APPEND man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT cli)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${man_pages})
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
  install(DIRECTORY ${manual_dir}/ DESTINATION ${doc_ordevan}/manual COMPONENT window)
else()
  message(STATUS "No manual beside the window program: markdown_py, man2html or help2man missing")
endif()

set(CPACK_PACKAGE_NAME ordevan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ordevan console developers <console@ordevan.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli unitsim)
if(TARGET ordevan)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
# Dependencies from the binaries themselves (dpkg-shlibdeps), never a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ordevan-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "drive the Ordevan gang programmer without a window
The headless front end of the console of the Ordevan eight-socket gang
programmer: steps and jobs from the command line, production stations and
lines (with systemd units to run them as services), cycle records and socket
yield. It carries the unit's firmware and FPGA code, and holds the files the
window shares: the udev rule template, the examples and the configuration.")
# The files under /etc are the administrator's; postinst makes the services' account.
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/debian/conffiles ${PROJECT_SOURCE_DIR}/resources/debian/postinst)
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The account is made by systemd-sysusers where there is one, else by adduser.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "adduser")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ordevan)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "desktop console of the Ordevan gang programmer
The window of the console of the Ordevan eight-socket gang programmer: connect
to the unit, choose the device, voltages and options, download an Intel hex or
binary file and program, verify, erase and blank check all eight sockets, with
one result per socket, the buffer and device dump, passwords, counters, key
lock and the unit's firmware and FPGA code.")
# The one thing no binary links: Qt loads its platform plugins at run time. The shared files
# (udev rule, examples, configuration) are the headless package's.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "ordevan-cli (= ${PROJECT_VERSION}), qt6-qpa-plugins")

set(CPACK_DEBIAN_UNITSIM_PACKAGE_NAME ordevan-unitsim)
set(CPACK_DEBIAN_UNITSIM_DESCRIPTION "simulated Ordevan programmer unit on a pseudo-terminal
A stand-in for the Ordevan gang programmer unit that speaks its wire protocol
on a pseudo-terminal, with fault injection, to try the console and a line's
tooling without hardware.")

set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
include(CPack)
