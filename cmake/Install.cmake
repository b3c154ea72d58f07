# SPDX-License-Identifier: Apache-2.0
# Installation: the programs and libplexio.so side by side in one private
# folder (the program loads the HID library from its own directory), links to
# the programs in bin, Default.ini in the data folder, the udev rule, manual
# pages, bash completion, the package's copyright and changelog, and the
# window's desktop entry and icons.
include(${CMAKE_CURRENT_LIST_DIR}/BuildTree.cmake)

set(BRIX_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/brix-dual-setup)
set(BRIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/brix-dual-setup)
set(BRIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/package)

# Everything the package holds; `make package` builds this target only.
add_custom_target(package-contents)

set(installed_programs "")
foreach(target brix-cli brix-sim brix-setup plexio)
  if(TARGET ${target})
    install(TARGETS ${target}
            RUNTIME DESTINATION ${BRIX_PRIVATE_DIR}
            LIBRARY DESTINATION ${BRIX_PRIVATE_DIR})
    add_dependencies(package-contents ${target})
    if(NOT target STREQUAL "plexio")
      list(APPEND installed_programs ${target})
    endif()
  endif()
endforeach()

foreach(program ${installed_programs})
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(CREATE_LINK \"../${BRIX_PRIVATE_DIR}/${program}\" \"\${bindir}/${program}\" SYMBOLIC)
  ")
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/data/Default.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brix-dual-setup)
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/70-brix.rules
        DESTINATION lib/udev/rules.d)

# Manual pages made from each program's --help. The program runs by its name
# from the build's bin folder, so the page shows "brix-cli", not a path.
find_program(HELP2MAN help2man)
set(man_pages "")
set(man_brix-cli_name "configure Brix7 contactless card readers from the command line")
set(man_brix-sim_name "simulated Brix7 card reader on a pseudo-terminal or a USB HID interface module")
foreach(program brix-cli brix-sim)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(NOT HELP2MAN)
    message(WARNING "help2man not found: no manual page for ${program} (scripts/install-deps installs it)")
    continue()
  endif()
  set(page ${BRIX_GENERATED_DIR}/${program}.1)
  # data/man/PROGRAM.h2m adds what --help does not say (files, see also).
  set(extra ${CMAKE_SOURCE_DIR}/data/man/${program}.h2m)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${program}>:$ENV{PATH}"
            ${HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
            "--name=${man_${program}_name}" --include=${extra} --output=${page} ${program}
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${extra}
    COMMENT "Manual page for ${program}"
    VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()
if(man_pages)
  add_custom_target(brix-man-pages ALL DEPENDS ${man_pages})
  add_dependencies(package-contents brix-man-pages)
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Bash completion, made from brix-cli --help: its commands and options are
# those of the command table.
if(TARGET brix-cli)
  set(completion ${BRIX_GENERATED_DIR}/completion/brix-cli)
  add_custom_command(OUTPUT ${completion}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:brix-cli>
            -DTEMPLATE=${CMAKE_SOURCE_DIR}/data/completion/brix-cli.bash.in
            -DOUTPUT=${completion} -P ${CMAKE_CURRENT_LIST_DIR}/GenerateCompletion.cmake
    DEPENDS brix-cli ${CMAKE_SOURCE_DIR}/data/completion/brix-cli.bash.in
            ${CMAKE_CURRENT_LIST_DIR}/GenerateCompletion.cmake
    COMMENT "Bash completion for brix-cli"
    VERBATIM)
  add_custom_target(brix-completion ALL DEPENDS ${completion})
  add_dependencies(package-contents brix-completion)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# The package's copyright and changelog, where Debian keeps them.
set(changelog ${BRIX_GENERATED_DIR}/changelog)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/doc/changelog ${changelog}
  COMMAND gzip -9nf ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/doc/changelog
  COMMENT "changelog.gz"
  VERBATIM)
add_custom_target(brix-changelog ALL DEPENDS ${changelog}.gz)
add_dependencies(package-contents brix-changelog brix-default-ini)
install(FILES ${CMAKE_SOURCE_DIR}/data/doc/copyright ${changelog}.gz DESTINATION ${BRIX_DOC_DIR})
file(STRINGS ${CMAKE_SOURCE_DIR}/data/doc/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^brix-dual-setup \\(${PROJECT_VERSION}\\) ")
  message(WARNING "data/doc/changelog does not start with version ${PROJECT_VERSION}")
endif()

# The window's desktop entry and its icon in the hicolor theme.
if(TARGET brix-setup)
  install(FILES ${CMAKE_SOURCE_DIR}/data/brix-setup.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "brix-setup.svg" PATTERN "brix-setup.png")
endif()

set(CPACK_PACKAGE_NAME brix-dual-setup)
set(CPACK_PACKAGE_VENDOR "Brix Dual Setup developers")
set(CPACK_PACKAGE_CONTACT "Brix Dual Setup developers <dev@brix-dual-setup.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration tool for the Brix7 contactless card reader")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window on a Wayland desktop without going through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
