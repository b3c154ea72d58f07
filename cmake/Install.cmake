# SPDX-License-Identifier: Apache-2.0
# Installation, laid out as the Debian packages (debian/) split it:
# - the programs in one private folder under libexec, since each finds its
#   siblings in its own folder (the HID library, brix-sim), and links to them
#   in bin;
# - libplexio.so in a private library folder, and a link to it in the
#   programs' folder, where they load it from;
# - Default.ini in the data folder, the udev rule, manual pages, bash
#   completion, and the window's desktop entry, metainfo and icons.
# Every generated file is the same from one build to the next (gzip -n, the
# manual pages dated from SOURCE_DATE_EPOCH), so two builds of one commit
# give the same packages.
include(${CMAKE_CURRENT_LIST_DIR}/BuildTree.cmake)

set(BRIX_PRIVATE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/brix-dual-setup)
set(BRIX_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/brix-dual-setup)
set(BRIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/package)
# Made here, since help2man writes into it and creates no folder itself: the
# manual pages could otherwise be made before whichever rule made it first.
file(MAKE_DIRECTORY ${BRIX_GENERATED_DIR})

# Everything the package holds; `make package` builds this target only.
add_custom_target(package-contents)

set(installed_programs "")
foreach(target brix-cli brix-sim brix-setup plexio)
  if(TARGET ${target})
    install(TARGETS ${target}
            RUNTIME DESTINATION ${BRIX_PRIVATE_DIR}
            LIBRARY DESTINATION ${BRIX_LIBRARY_DIR})
    add_dependencies(package-contents ${target})
    if(NOT target STREQUAL "plexio")
      list(APPEND installed_programs ${target})
    endif()
  endif()
endforeach()

# brix_install_link(LINK_DIR NAME TARGET_DIR): LINK_DIR/NAME, a relative link
# to TARGET_DIR/NAME (folders relative to the prefix).
function(brix_install_link link_dir name target_dir)
  file(RELATIVE_PATH to /${link_dir} /${target_dir}/${name})
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link_dir}\")
    file(MAKE_DIRECTORY \"\${dir}\")
    file(CREATE_LINK \"${to}\" \"\${dir}/${name}\" SYMBOLIC)
  ")
endfunction()

foreach(program ${installed_programs})
  brix_install_link(${CMAKE_INSTALL_BINDIR} ${program} ${BRIX_PRIVATE_DIR})
endforeach()
if(TARGET plexio)
  brix_install_link(${BRIX_PRIVATE_DIR} libplexio.so ${BRIX_LIBRARY_DIR})
endif()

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
set(man_brix-setup_name "read, change and write the configuration of Brix7 card readers in a window")
foreach(program brix-cli brix-sim brix-setup)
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
  # The window answers --help without a display (offscreen keeps Qt from
  # looking for one).
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${program}>:$ENV{PATH}" QT_QPA_PLATFORM=offscreen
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

# The window's desktop entry and AppStream metainfo, both named by its
# desktop id, and its icon in the hicolor theme.
if(TARGET brix-setup)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${BRIX_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${BRIX_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "brix-setup.svg" PATTERN "brix-setup.png")
endif()

# The package's version is the project's.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^brix-dual-setup \\(${PROJECT_VERSION}\\) ")
  message(WARNING "debian/changelog does not start with version ${PROJECT_VERSION}")
endif()
