# Entry points for people: set-up, build, run and test in one command each.
BUILD ?= build
TEST_BUILD ?= build-test
WINDOWS_BUILD ?= build-windows
ARM64_BUILD ?= build-arm64
JOBS ?= $(shell nproc)

.PHONY: setup setup-build build run test windows windows-test arm64 arm64-test fuzz bench deb dist format check-format clean

# Every package of every target; setup-build only what building needs, which
# is all that build and run install.
setup:
	@scripts/setup

setup-build:
	@scripts/setup build

# The program alone: the tests are built by test, in their own tree.
build: setup-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKELP_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kelp $(ARGS)

# Every test, under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows build's tests under Wine.
test: setup
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKELP_SANITIZE=ON -DKELP_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) windows-test

# kelp.exe for 64-bit Windows, cross-built with mingw-w64: $(WINDOWS_BUILD)/kelp.exe.
windows: setup
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKELP_WERROR=ON -DKELP_HOST_E2E=$(abspath $(TEST_BUILD))/tests/kelp_exe_e2e_test
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows build's tests under Wine (ctest label windows). Where Wine
# cannot start they are skipped, and the one line that says why is shown.
windows-test: windows
	if [ -f $(TEST_BUILD)/CMakeCache.txt ]; then cmake --build $(TEST_BUILD) -j $(JOBS) --target kelp_exe_e2e_test; fi
	# A test that fails is run once more: under a loaded machine Wine itself
	# has been seen to fail to start kelp.exe (exit 1, nothing on stderr with
	# WINEDEBUG=-all), once in some five runs of the suite.
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2
	@grep -m 1 -h '^Windows tests skipped' $(WINDOWS_BUILD)/Testing/Temporary/LastTest.log || true

# kelp for linux/arm64, cross-built with Debian's aarch64 compiler against
# the arm64 libraries that scripts/arm64-sysroot unpacks once into
# ~/.cache/kelp: $(ARM64_BUILD)/kelp.
arm64: setup
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKELP_WERROR=ON -DKELP_BENCH=OFF
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target kelp

# The arm64 build's unit, end-to-end and fault suites under qemu-user, in
# the Release build (qemu runs no sanitizer). Without root to register the
# qemu binfmt handler only the unit suites run, and one line says so.
arm64-test: arm64
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	tests/arm64/run $(ARM64_BUILD) -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS (default 30) each, with clang and libFuzzer.
fuzz: setup
	tests/fuzz/run

bench: setup build
	bench/run $(BUILD)

# dist/kelp_<version>_<arch>.deb, of this machine's build; ARCH=arm64 packs
# the arm64 build.
deb: setup $(if $(filter arm64,$(ARCH)),arm64,build)
	cmake --build $(if $(filter arm64,$(ARCH)),$(ARM64_BUILD),$(BUILD)) --target deb

# dist/kelp-<version>-linux-amd64.tar.gz, dist/kelp-<version>-linux-arm64.tar.gz and
# dist/kelp-<version>-windows-amd64.zip, with SHA-256 files.
dist: build windows arm64
	cmake -S . -B $(BUILD) -DKELP_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD))
	cmake --build $(BUILD) --target dist
	cmake -S . -B $(ARM64_BUILD) -DKELP_WINDOWS_BUILD=
	cmake --build $(ARM64_BUILD) --target dist

format:
	git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i

check-format:
	git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(WINDOWS_BUILD) $(ARM64_BUILD) build-fuzz build-fuzz-tsan
