# Thin wrapper over CMake. `make` needs only a compiler and CMake; `make check` and `make demo`
# install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
COVERAGE_BUILD ?= build-coverage
WINDOWS_BUILD ?= build-windows
FUZZ_SECONDS ?= 20
PREFIX     ?= /usr/local
DESTDIR    ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps check release-check asan-check build-check fuzz demo install uninstall bench \
        bench-callgrind mutants windows windows-check coverage clean

# $(call configure,FOLDER,TESTS,ARGUMENTS): configures FOLDER when it holds no build system or
# CMAKE_ARGS is given and changed; TESTS "on" switches its tests on (scripts/configure).
configure = TWIN_CMAKE_ARGS='$(subst ','\'',$(CMAKE_ARGS))' sh scripts/configure $(1) $(2) $(3)

all:
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin

deps:
	@sh scripts/install-deps

# ctest fails when there is no test, so a build without tests never passes for a checked one.
check: deps
	@$(call configure,$(BUILD),on,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The release program as a distribution takes it: hardening-check passes, and the same sources
# built again in another folder give the same bytes.
release-check:
	@TWIN_RELEASE_DEPS=1 sh scripts/install-deps
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin
	JOBS=$(JOBS) sh scripts/check-release $(BUILD)

# The same tests in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-check: deps
	@$(call configure,$(ASAN_BUILD),on,-DCMAKE_BUILD_TYPE=Debug -DTWIN_SANITIZE=ON)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The build as a newcomer, a packager and a porter take it: the program with none of the test
# packages, `make` again after a configure that failed, a failed stamp, cross builds (the
# cross compilers are installed for it).
build-check:
	@TWIN_CROSS_DEPS=1 sh scripts/install-deps
	JOBS=$(JOBS) sh scripts/check-build

# The libFuzzer targets (clang, with ASan and UBSan), each run for FUZZ_SECONDS on its corpus.
fuzz:
	@TWIN_FUZZ_DEPS=1 sh scripts/install-deps
	@$(call configure,$(FUZZ_BUILD),any,-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTWIN_FUZZ=ON)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	sh scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Line and branch coverage of src/ over the whole suite (clang), every process counted apart and merged.
coverage:
	@TWIN_COVERAGE_DEPS=1 sh scripts/install-deps
	@$(call configure,$(COVERAGE_BUILD),on,-DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTWIN_COVERAGE=ON)
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	JOBS=$(JOBS) sh scripts/coverage $(COVERAGE_BUILD)

# Runs twin on the terminal in a fresh $(BUILD)/demo, on a generated sample user base, then
# shows the run's match lines from the run log twin10ms.log, which is left there.
demo:
	@TWIN_TEST_DEPS=0 sh scripts/install-deps
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin make_sample
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && ../make_sample && { ../twin; echo "twin ended with exit code $$?"; }
	@sh scripts/show-matches $(BUILD)/demo/twin10ms.log

# Builds every benchmark program and runs each; they print their own figures.
bench:
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin benches
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# Instructions per report and per record read (valgrind's callgrind), also beyond the floor
# program, and the top functions.
bench-callgrind:
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin make_sample twin_floor
	@sh bench/callgrind-per-report $(BUILD)

# Cross-builds the program for 64-bit Windows with mingw-w64: $(WINDOWS_BUILD)/twin.exe.
windows:
	@TWIN_TEST_DEPS=0 TWIN_WINDOWS_DEPS=1 sh scripts/install-deps
	@$(call configure,$(WINDOWS_BUILD),any,-DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows-x86_64.cmake)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target twin

# The Windows build's tests, run under wine (a wine prefix of its own in $(WINDOWS_BUILD)), and
# twin.exe's plain run of the sample held to the Linux build's.
windows-check:
	@TWIN_TEST_DEPS=0 TWIN_WINDOWS_DEPS=1 sh scripts/install-deps
	@$(call configure,$(WINDOWS_BUILD),on,-DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows-x86_64.cmake)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	JOBS=$(JOBS) sh scripts/check-windows $(WINDOWS_BUILD)

# One-line mutants of src/ (SEED, COUNT, WORKERS), each built and run against the suite: the share caught, every survivor.
SEED    ?= 1
COUNT   ?= 200
WORKERS ?= 4
mutants: deps
	@TWIN_MUTANT_DEPS=1 sh scripts/install-deps
	nice -n 19 python3 scripts/mutants --seed $(SEED) --count $(COUNT) --workers $(WORKERS)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last install from $(BUILD) put in place, under the same DESTDIR.
uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(BUILD) --target uninstall

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(COVERAGE_BUILD)
