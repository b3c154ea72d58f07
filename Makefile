# SPDX-License-Identifier: Apache-2.0
# The two everyday commands: `make demo` and `make test`.
BUILD_DIR ?= build
SANITIZE_BUILD_DIR ?= $(BUILD_DIR)-asan
FUZZ_BUILD_DIR ?= $(BUILD_DIR)-fuzz
FUZZ_SECONDS ?= 60
TSAN_BUILD_DIR ?= $(BUILD_DIR)-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build demo test test-sanitized test-tsan soak fuzz bench package reproducible screenshots clean

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@echo "Building in $(BUILD_DIR) ..."
	@cmake --build $(BUILD_DIR) -j $(JOBS) >$(BUILD_DIR)/build.log || { cat $(BUILD_DIR)/build.log; exit 1; }

# A simulated reader on a pseudo-terminal. With a display: the window on it
# (press AutoScan). Without one: how to get the window anyway, then the
# command line finds the reader and reads its configuration.
demo: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "== brix-setup --demo (press AutoScan to find the simulated reader)"; \
	  $(BUILD_DIR)/bin/brix-setup --demo; \
	else \
	  echo "No display here, so the window cannot open. On a desktop run"; \
	  echo "    $(BUILD_DIR)/bin/brix-setup --demo"; \
	  echo "or, without a desktop, on a virtual screen (package xvfb):"; \
	  echo "    xvfb-run -a $(BUILD_DIR)/bin/brix-setup --demo"; \
	  echo "Meanwhile the command line on the same simulated reader:"; \
	  echo "== brix-cli --demo scan"; \
	  $(BUILD_DIR)/bin/brix-cli --demo scan && \
	  echo "== brix-cli --demo read" && \
	  $(BUILD_DIR)/bin/brix-cli --demo read; \
	fi

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails it. The headers are checked by
# the normal build already.
test-sanitized: deps
	@cmake -S . -B $(SANITIZE_BUILD_DIR) -DBRIX_SANITIZE=ON -DBRIX_CHECK_HEADERS=OFF $(CMAKE_FLAGS) >/dev/null
	@echo "Building in $(SANITIZE_BUILD_DIR) ..."
	@cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS) >$(SANITIZE_BUILD_DIR)/build.log || { cat $(SANITIZE_BUILD_DIR)/build.log; exit 1; }
	./scripts/test-sanitized $(SANITIZE_BUILD_DIR) -j $(JOBS)

# ThreadSanitizer on everything that runs on more than one thread: the HID
# library with its double and simulated modules, the reader's worker thread
# behind the session's door (in the command line, provisioning and its
# station, and the window), and a race on purpose that must be reported.
# Only those targets are built, in their own folder; any report fails it
# (cmake/tsan.supp may name only frames inside Qt, which the sanitizer cannot
# see into). Not here: the --demo runs of the command line (tst_cli,
# tst_cli_access). Qt starts their simulated reader as a vfork child, which
# shares the parent's memory until it execs, and from then on the sanitizer
# missed that brix-cli's main thread took its locks.
TSAN_TEST_NAMES = hidraw_node hidraw_backend plexio_sim plexio_device hid_engine cli_hidraw \
  reader_client reader_session session_rules autoscan \
  cli_provision cli_station cli_kills cli_property window_reader window_stall window_events tsan_canary
TSAN_TARGETS = plexio hidapi_double_programs brix-sim brix-cli $(addprefix tst_,$(TSAN_TEST_NAMES))
empty :=
space := $(empty) $(empty)
TSAN_TESTS = ^tst_($(subst $(space),|,$(strip $(TSAN_TEST_NAMES))))$$
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD_DIR) -DBRIX_TSAN=ON -DBRIX_CHECK_HEADERS=OFF $(CMAKE_FLAGS) >/dev/null
	@echo "Building in $(TSAN_BUILD_DIR) ..."
	@cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target $(TSAN_TARGETS) >$(TSAN_BUILD_DIR)/build.log \
	   || { cat $(TSAN_BUILD_DIR)/build.log; exit 1; }
	./scripts/test-sanitized $(TSAN_BUILD_DIR) -j $(JOBS) -R '$(TSAN_TESTS)'

# The property test of the command line at length: many more random command
# sequences under random faults than the suite runs. A failure prints the seed that replays it
# (BRIX_PROPERTY_SEED=N BRIX_PROPERTY_FAMILY=NAME build/bin/tst_cli_property).
SOAK_CASES ?= 2000
SOAK_STEPS ?= 6
soak: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen BRIX_BIN_DIR=$$PWD/bin BRIX_PROPERTY_CASES=$(SOAK_CASES) \
	  BRIX_PROPERTY_STEPS=$(SOAK_STEPS) \
	  ./bin/tst_cli_property -maxwarnings 0

# The libFuzzer targets of tests/fuzz, built with clang in their own folder,
# each run for FUZZ_SECONDS; any crash, leak, time-out or sanitizer report
# fails it (scripts/fuzz says where the failing input went).
fuzz:
	@./scripts/install-deps fuzz
	@cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	   -DBRIX_FUZZ=ON -DBUILD_TESTING=OFF -DBRIX_CHECK_HEADERS=OFF $(CMAKE_FLAGS) >/dev/null
	@echo "Building in $(FUZZ_BUILD_DIR) ..."
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz-targets >$(FUZZ_BUILD_DIR)/build.log \
	   || { cat $(FUZZ_BUILD_DIR)/build.log; exit 1; }
	./scripts/fuzz $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# The real-window test takes the user guide's pictures into the build
# folder; this copies the ones the guide shows into docs/images.
SCREENSHOTS = page-misc-connected page-format-connected read-progress edit-marks missing-device dark scale-2
screenshots: build
	cd $(BUILD_DIR) && ctest -R '^tst_window_screen$$' --output-on-failure
	@mkdir -p docs/images
	@for name in $(SCREENSHOTS); do \
	  if [ -f $(BUILD_DIR)/screenshots/$$name.png ]; then cp $(BUILD_DIR)/screenshots/$$name.png docs/images/; \
	  else echo "not taken: $$name (missing-device needs root)"; fi; \
	done

bench: build
	BRIX_BUILD_DIR=$(BUILD_DIR) ./bench/run

# The Debian packages (debian/), built by dpkg-buildpackage into one folder.
# Only what the packages hold is built (not the tests or the benchmark); the
# output goes to package.log there and is shown only when a step fails.
PACKAGE_DIR = $(BUILD_DIR)-package
package: deps
	@echo "Building the packages in $(PACKAGE_DIR) ..."
	@./scripts/build-package $(PACKAGE_DIR) $(JOBS)
	@for deb in $(PACKAGE_DIR)/*.deb; do \
	   echo "Package: $$deb"; dpkg-deb --field "$$deb" Package Version Architecture Installed-Size Depends Recommends; done

# A second build of this tree, in another folder, must give byte-identical
# packages.
reproducible: package
	@./scripts/check-reproducible $(PACKAGE_DIR) $(PACKAGE_DIR)-again $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR) $(TSAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(PACKAGE_DIR) $(PACKAGE_DIR)-again
