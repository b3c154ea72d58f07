# SPDX-License-Identifier: Apache-2.0
# BRIX_FUZZ: the libFuzzer targets of tests/fuzz, in a build folder of their
# own (`make fuzz` uses build-fuzz). Needs clang. Every library is built with
# coverage instrumentation and the address and undefined-behaviour
# sanitizers, so a fault anywhere below a target stops it; only the targets
# themselves link libFuzzer's main.
if(NOT BRIX_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "BRIX_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()
if(BRIX_SANITIZE)
  message(FATAL_ERROR "BRIX_FUZZ brings its own sanitizers; leave BRIX_SANITIZE off")
endif()

set(BRIX_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(-fsanitize=fuzzer-no-link ${BRIX_FUZZ_FLAGS})
add_link_options(${BRIX_FUZZ_FLAGS})
