# SPDX-License-Identifier: Apache-2.0
# BRIX_SANITIZE: every target, the HID library and the simulated reader
# included, built with AddressSanitizer and UndefinedBehaviorSanitizer. Any
# report stops the process that made it and is written to a file under
# sanitizer-reports/ in the build folder, so a report from a child process
# (brix-sim, brix-cli) that its test never looks at still fails the run
# (scripts/run-sanitized-tests checks the folder).
set(BRIX_SANITIZER_ENV)
set(BRIX_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
if(BRIX_TSAN)
  if(BRIX_SANITIZE)
    message(FATAL_ERROR "BRIX_TSAN and BRIX_SANITIZE are separate builds")
  endif()
  # ThreadSanitizer: the HID library's threads and the simulated modules they
  # talk to. Qt itself is not instrumented; cmake/tsan.supp is where the Qt
  # frames it cannot see into would be named.
  # ignore_noninstrumented_modules=1: what Qt's own code does through the
  # sanitizer's interceptors (QtTest's watchdog thread, joined through Qt's
  # futex, which the sanitizer cannot see) is not taken for a race of ours.
  # die_after_fork=0: QProcess forks the tests' brix-sim and brix-cli from a
  # process that has threads, and the child only execs.
  set(flags -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${flags})
  add_link_options(${flags})
  set(BRIX_SANITIZER_ENV
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:ignore_noninstrumented_modules=1:suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp:log_path=${BRIX_SANITIZER_REPORTS}/tsan")
  return()
endif()
if(NOT BRIX_SANITIZE)
  return()
endif()

set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${flags})
add_link_options(${flags})

set(suppressions ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)
# intercept_tls_get_addr=0: this toolchain's leak checker otherwise reads a
# stale entry of the dynamic thread-local storage once the HID library has
# been loaded, and its tracer dies of a SIGSEGV; thread-local storage is
# still scanned for pointers.
set(BRIX_SANITIZER_ENV
  "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0:log_path=${BRIX_SANITIZER_REPORTS}/asan"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=${BRIX_SANITIZER_REPORTS}/ubsan"
  "LSAN_OPTIONS=suppressions=${suppressions}:print_suppressions=0")
