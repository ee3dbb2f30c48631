# The two commands of the project: `make test` and `make demo`; `make bench` runs the benchmark by hand.
# Each installs what it needs from Debian's packages first.

BUILD_DIR   ?= build
BUILD_TYPE  ?= RelWithDebInfo
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=

.PHONY: all deps configure build test test-asan test-tsan demo bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600 $(CTEST_FLAGS)

# AddressSanitizer with UndefinedBehaviorSanitizer, and ThreadSanitizer, each in its own tree.
test-asan:
	$(MAKE) test BUILD_DIR=build-asan BUILD_TYPE=Debug CMAKE_FLAGS="-DKORVANE_SANITIZE_ADDRESS=ON"

test-tsan:
	$(MAKE) test BUILD_DIR=build-tsan BUILD_TYPE=Debug CMAKE_FLAGS="-DKORVANE_SANITIZE_THREAD=ON"

# Download and checksum throughput against curl, wget and md5sum (a few minutes; see the README).
bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target korvane-download-bench
	bash bench/run-bench.sh $(BUILD_DIR)

demo: build
	@echo "The updater window is not built yet: 'make demo' will start the local resources"
	@echo "service and run the updater against it once the updater window lands."

clean:
	rm -rf build build-asan build-tsan
