# SPDX-License-Identifier: Apache-2.0
# How the code is cut into targets, and the rules the build enforces on them.
#
# Every library sees its own folder and the folders of the libraries it
# declares, nothing else: a header of an undeclared layer is "No such file",
# not a silent dependency. Code includes headers as "folder/Header.h"; each
# library gets an include folder of its own under the build tree that holds
# one link, named after its source folder, so that form reaches exactly the
# one folder. What a library's code includes stays private to it; only what
# its headers include reaches its users (HEADER_LINKS below).

# brix_expose_folder(TARGET DIR dir [SCOPE PUBLIC|PRIVATE|INTERFACE])
# Makes "folder/Header.h" (folder = the last part of dir) reach dir's headers
# from TARGET, and from its users unless SCOPE is PRIVATE.
function(brix_expose_folder target)
  cmake_parse_arguments(ARG "" "DIR;SCOPE" "" ${ARGN})
  if(NOT ARG_SCOPE)
    set(ARG_SCOPE PUBLIC)
  endif()
  get_filename_component(folder ${ARG_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${ARG_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${ARG_SCOPE} ${root})
endfunction()

# brix_check_headers(TARGET HEADERS files... [FOLDER name] [LINKS targets...])
# Every header must compile on its own with only what its target declares:
# one generated source per header, including it twice (the second time proves
# the include guard), compiled as part of the test build. FOLDER is the first
# part of the include form ("protocol" for "protocol/ucCOMM.h", exposed by
# brix_expose_folder); without it headers are included by file name alone.
function(brix_check_headers target)
  cmake_parse_arguments(ARG "" "FOLDER" "HEADERS;LINKS" ${ARGN})
  if(NOT BRIX_CHECK_HEADERS OR NOT ARG_HEADERS)
    return()
  endif()
  set(checks)
  set(dirs)
  foreach(header ${ARG_HEADERS})
    get_filename_component(header ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(file ${header} NAME)
    set(include "${file}")
    if(ARG_FOLDER)
      set(include "${ARG_FOLDER}/${file}")
    endif()
    get_filename_component(dir ${header} DIRECTORY)
    list(APPEND dirs ${dir})
    set(check ${CMAKE_BINARY_DIR}/header-check/${target}/${file}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${include}\"\n#include \"${include}\"\n")
    list(APPEND checks ${check})
  endforeach()
  add_library(${target}_headers OBJECT ${checks})
  set_target_properties(${target}_headers PROPERTIES AUTOMOC OFF)
  target_link_libraries(${target}_headers PRIVATE Qt6::Core ${ARG_LINKS})
  if(ARG_FOLDER)
    # The folder brix_expose_folder made for the target.
    target_include_directories(${target}_headers PRIVATE ${CMAKE_BINARY_DIR}/include/${target})
  else()
    list(REMOVE_DUPLICATES dirs)
    target_include_directories(${target}_headers PRIVATE ${dirs})
  endif()
  if(TARGET check-headers)
    add_dependencies(check-headers ${target}_headers)
  endif()
endfunction()

# brix_core_library(NAME DIR dir [LINKS targets...] [HEADER_LINKS targets...])
# One static library per folder of the core, named after its subsystem. LINKS
# are the layers its code uses (docs/architecture.md draws the graph);
# HEADER_LINKS those its own headers include, which its users then see too.
# A folder without code yet is an interface library in the same graph. Each
# header must compile with what the library gives its users.
function(brix_core_library name)
  cmake_parse_arguments(ARG "" "DIR" "LINKS;HEADER_LINKS" ${ARGN})
  get_filename_component(folder ${ARG_DIR} NAME)
  file(GLOB headers CONFIGURE_DEPENDS ${ARG_DIR}/*.h)
  file(GLOB cpp CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(cpp)
    add_library(${name} STATIC ${cpp} ${headers})
    brix_expose_folder(${name} DIR ${ARG_DIR})
    target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_HEADER_LINKS} PRIVATE ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    add_library(${name} INTERFACE ${headers})
    brix_expose_folder(${name} DIR ${ARG_DIR} SCOPE INTERFACE)
    target_link_libraries(${name} INTERFACE Qt6::Core ${ARG_HEADER_LINKS} ${ARG_LINKS})
  endif()
  brix_check_headers(${name} FOLDER ${folder} HEADERS ${headers} LINKS ${name})
endfunction()

# brix_add_test(NAME SOURCES files... [LIBS targets...] [TIMEOUT seconds])
# A Qt Test executable run by CTest, offscreen, with its own empty
# configuration folder so no test sees the user's settings. Tests follow one
# scheme: file tst_name.cpp, executable tst_name, class tst_Name (checks that
# are not Qt Test programs are named tst_ in CTest as well).
function(brix_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT name MATCHES "^tst_[a-z0-9_]+$")
    message(FATAL_ERROR "Test ${name}: test executables are named tst_lower_case")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  if(BRIX_SANITIZE)
    # The leak check at exit waits for the threads Qt let go (see the file).
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/SettleThreadsAtExit.cpp)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(BRIX_SANITIZE OR BRIX_TSAN)
    # The sanitizers make everything several times slower.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  set(environment QT_QPA_PLATFORM=offscreen
    XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}
    BRIX_BIN_DIR=${CMAKE_BINARY_DIR}/bin
    ${BRIX_SANITIZER_ENV})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
  # Tests that need the simulated reader or the HID library build them first.
  foreach(dep brix-sim plexio)
    if(TARGET ${dep})
      add_dependencies(${name} ${dep})
    endif()
  endforeach()
  set(headers ${ARG_SOURCES})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  brix_check_headers(${name} HEADERS ${headers} LINKS Qt6::Test ${ARG_LIBS})
endfunction()
