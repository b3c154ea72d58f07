# SPDX-License-Identifier: Apache-2.0
# The build tree runs like an installed copy: the programs find Default.ini
# and libplexio.so in their own folder (bin), as they do in the private
# folder they are installed to.

# Default.ini beside the programs, so `brix-cli defaults` works from bin.
set(BRIX_BUILD_DEFAULT_INI ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Default.ini)
add_custom_command(OUTPUT ${BRIX_BUILD_DEFAULT_INI}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/data/Default.ini ${BRIX_BUILD_DEFAULT_INI}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/Default.ini
  COMMENT "Default.ini beside the programs")
add_custom_target(brix-default-ini ALL DEPENDS ${BRIX_BUILD_DEFAULT_INI})

# The programs carry the RUNPATH they are installed with (brix-cli: $ORIGIN,
# its own folder) from the start. Otherwise CMake links them with a
# placeholder of empty entries to patch at install time, and the loader reads
# each empty entry as "the current directory".
set(BRIX_PROGRAMS brix-cli brix-sim brix-setup)
foreach(program ${BRIX_PROGRAMS})
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    add_dependencies(${program} brix-default-ini)
  endif()
endforeach()
