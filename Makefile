# Thin wrapper over CMake: `make run` and `make test` set themselves up.
JOBS ?= $(shell nproc)
ROOT ?=

RUN_PACKAGES  := cmake make g++ googletest
TEST_PACKAGES := $(RUN_PACKAGES) clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine wine64 perl python3 \
                 libxml2-utils time tmux
BENCH_PACKAGES := cmake make g++

# The Windows build's tests run under Wine, in a prefix of the build's own.
export WINEPREFIX := $(CURDIR)/build/wine
export WINEDEBUG := -all
export WINEDLLOVERRIDES := mscoree,mshtml=

LINUX   := build/linux
ASAN    := build/asan
TSAN    := build/tsan
WINDOWS := build/windows
FUZZ    := build/fuzz
FUZZ_PACKAGES := cmake make clang libclang-rt-14-dev

.PHONY: run test linux asan tsan windows test-linux test-asan test-tsan test-windows bench dist clean \
        fuzz-build fuzz test-fuzz

# `make run` builds the program only (the tests are built by `make test`) and
# runs it on ROOT, or on the sample into build/appdata. ROOT reaches the
# program through the environment, so quotes, spaces and $ stay as typed.
run: export G2X_ROOT = $(value ROOT)
run:
	@tools/ensure-packages $(RUN_PACKAGES)
	cmake -S . -B $(LINUX) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(LINUX) -j $(JOBS) --target gauge2xml
	@tools/run-program $(LINUX)/gauge2xml

test: test-linux test-asan test-tsan test-windows test-fuzz
	@echo "all tests passed"

linux:
	@tools/ensure-packages $(RUN_PACKAGES)
	cmake -S . -B $(LINUX) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(LINUX) -j $(JOBS)

asan:
	@tools/ensure-packages $(TEST_PACKAGES)
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DGAUGE2XML_SANITIZE=ON >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

# ThreadSanitizer: the unit tests and the end-to-end fixtures, whose runs
# use every processor.
tsan:
	@tools/ensure-packages $(TEST_PACKAGES)
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DGAUGE2XML_TSAN=ON >/dev/null
	cmake --build $(TSAN) -j $(JOBS) --target gauge2xml unit_tests

windows:
	@tools/ensure-packages $(TEST_PACKAGES)
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WINDOWS) -j $(JOBS)

test-linux: linux
	cd $(LINUX) && ctest --output-on-failure

test-asan: asan
	cd $(ASAN) && ctest --output-on-failure

test-tsan: tsan
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1 ctest -R '^(unit_tests|end_to_end)$$' --output-on-failure

# One persistent wineserver serves every Wine start of the run.
test-windows: windows
	@mkdir -p $(WINEPREFIX)
	wineserver -p 2>/dev/null || true
	wineboot --init >/dev/null 2>&1
	cd $(WINDOWS) && ctest --output-on-failure; status=$$?; wineserver -k; exit $$status

clean:
	rm -rf build

# Release archives and the Debian package: the static Windows program, and a
# static Linux program built for release (it runs on any x86-64 Linux).
# lintian lets check-dist hold the package to Debian's rules.
RELEASE := build/release-linux
dist: windows
	@tools/ensure-packages $(TEST_PACKAGES) zip unzip file binutils-mingw-w64-x86-64 gzip lintian
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DGAUGE2XML_TESTS=OFF \
	  -DGAUGE2XML_STATIC=ON >/dev/null
	cmake --build $(RELEASE) -j $(JOBS) --target gauge2xml
	tools/make-dist $(RELEASE) $(WINDOWS) build/dist
	tools/check-dist build/dist

# Speed and memory figures on generated data; prints, never fails on a time.
bench:
	@tools/ensure-packages $(BENCH_PACKAGES)
	JOBS=$(JOBS) sh bench/run_bench.sh

fuzz-build:
	@tools/ensure-packages $(FUZZ_PACKAGES)
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DGAUGE2XML_FUZZ=ON -DGAUGE2XML_TESTS=OFF >/dev/null
	cmake --build $(FUZZ) -j $(JOBS)

# Five minutes per harness; findings are kept in build/fuzz/findings.
fuzz: fuzz-build
	tests/fuzz/run.sh 300 $(FUZZ)

# A few seconds per harness, so that the harnesses keep building and running.
test-fuzz: fuzz-build
	tests/fuzz/run.sh 3 $(FUZZ)
