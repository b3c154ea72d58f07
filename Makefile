# The two everyday commands: `make demo` and `make test`.
BUILD_DIR ?= build
SANITIZE_BUILD_DIR ?= $(BUILD_DIR)-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build demo test test-sanitized bench package clean

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@echo "Building in $(BUILD_DIR) ..."
	@cmake --build $(BUILD_DIR) -j $(JOBS) >$(BUILD_DIR)/build.log || { cat $(BUILD_DIR)/build.log; exit 1; }

# A simulated reader on a pseudo-terminal: find it, then read its configuration.
demo: build
	@echo "== brix-cli --demo scan"
	@$(BUILD_DIR)/bin/brix-cli --demo scan
	@echo "== brix-cli --demo read"
	@$(BUILD_DIR)/bin/brix-cli --demo read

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

bench: build
	BRIX_BUILD_DIR=$(BUILD_DIR) ./bench/run

# The package installs under /usr, so it is built in its own folder.
package: deps
	@cmake -S . -B $(BUILD_DIR)-package -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-package -j $(JOBS)
	cd $(BUILD_DIR)-package && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR)
