# Thin wrapper over CMake. `make` needs only a compiler and CMake; `make check` and `make demo`
# install what is missing first. `make help` lists the targets from the "## " text on their rule
# lines, and the variables from the lines that begin with "## ": give each new target its line.
## BUILD=build         the build folder; may lie outside a read-only source tree
## PREFIX=/usr/local   where install puts bin/twin and share/man/man1/twin.1
## DESTDIR=            a staging folder that the install's paths are put under
## JOBS=N              parallel jobs (the number of processors)
## CMAKE_ARGS=...      arguments to CMake's configure, as in CMAKE_ARGS=-GNinja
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

.PHONY: all deps check test release-check asan-check build-check fuzz demo install uninstall bench \
        bench-callgrind mutants windows windows-check coverage clean distclean help

# $(call configure,FOLDER,TESTS,ARGUMENTS): configures FOLDER when it holds no build system or
# CMAKE_ARGS is given and changed; TESTS "on" switches its tests on (scripts/configure).
configure = TWIN_CMAKE_ARGS='$(subst ','\'',$(CMAKE_ARGS))' sh scripts/configure $(1) $(2) $(3)

all: ## the program, build/twin (the default target)
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin

deps: ## install the Debian packages the build and tests need
	@sh scripts/install-deps

# ctest fails when there is no test, so a build without tests never passes for a checked one.
check: deps ## build the program and its tests, and run every test
	@$(call configure,$(BUILD),on,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The release program as a distribution takes it: hardening-check passes, and the same sources
# built again in another folder give the same bytes.
release-check: ## hardening-check, and a rebuild giving the same bytes
	@TWIN_RELEASE_DEPS=1 sh scripts/install-deps
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin
	JOBS=$(JOBS) sh scripts/check-release $(BUILD)

# The same tests in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-check: deps ## every test under AddressSanitizer and UBSan
	@$(call configure,$(ASAN_BUILD),on,-DCMAKE_BUILD_TYPE=Debug -DTWIN_SANITIZE=ON)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The build as a newcomer, a packager and a porter take it: the program with none of the test
# packages, `make` again after a configure that failed, a failed stamp, cross builds (the
# cross compilers are installed for it).
build-check: ## the builds of a newcomer, a packager and a porter
	@TWIN_CROSS_DEPS=1 sh scripts/install-deps
	JOBS=$(JOBS) sh scripts/check-build

# The libFuzzer targets (clang, with ASan and UBSan), each run for FUZZ_SECONDS on its corpus.
fuzz: ## the fuzz targets under clang, FUZZ_SECONDS each
	@TWIN_FUZZ_DEPS=1 sh scripts/install-deps
	@$(call configure,$(FUZZ_BUILD),any,-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTWIN_FUZZ=ON)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	sh scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Line and branch coverage of src/ over the whole suite (clang), every process counted apart and merged.
coverage: ## line and branch coverage of src/ over every test (clang)
	@TWIN_COVERAGE_DEPS=1 sh scripts/install-deps
	@$(call configure,$(COVERAGE_BUILD),on,-DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTWIN_COVERAGE=ON)
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	JOBS=$(JOBS) sh scripts/coverage $(COVERAGE_BUILD)

# Runs twin on the terminal in a fresh $(BUILD)/demo, on a generated sample user base, then
# shows the run's match lines from the run log twin10ms.log, which is left there.
demo: ## run twin on a sample base in build/demo, show its matches
	@TWIN_TEST_DEPS=0 sh scripts/install-deps
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin make_sample
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && ../make_sample && { ../twin; echo "twin ended with exit code $$?"; }
	@sh scripts/show-matches $(BUILD)/demo/twin10ms.log

# Builds every benchmark program and runs each; they print their own figures.
bench: ## the benchmarks, which print their figures
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin benches
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# Instructions per report and per record read (valgrind's callgrind), also beyond the floor
# program, and the top functions.
bench-callgrind: ## instructions per report and per record read (valgrind)
	@$(call configure,$(BUILD),any,-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BUILD) -j $(JOBS) --target twin make_sample twin_floor
	@sh bench/callgrind-per-report $(BUILD)

# Cross-builds the program for 64-bit Windows with mingw-w64: $(WINDOWS_BUILD)/twin.exe.
windows: ## cross-build build-windows/twin.exe for 64-bit Windows
	@TWIN_TEST_DEPS=0 TWIN_WINDOWS_DEPS=1 sh scripts/install-deps
	@$(call configure,$(WINDOWS_BUILD),any,-DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows-x86_64.cmake)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target twin

# The Windows build's tests, run under wine (a wine prefix of its own in $(WINDOWS_BUILD)), and
# twin.exe's plain run of the sample held to the Linux build's.
windows-check: ## the Windows build's tests under wine
	@TWIN_TEST_DEPS=0 TWIN_WINDOWS_DEPS=1 sh scripts/install-deps
	@$(call configure,$(WINDOWS_BUILD),on,-DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows-x86_64.cmake)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	JOBS=$(JOBS) sh scripts/check-windows $(WINDOWS_BUILD)

# One-line mutants of src/ (SEED, COUNT, WORKERS), each built and run against the suite: the share caught, every survivor.
SEED    ?= 1
COUNT   ?= 200
WORKERS ?= 4
mutants: deps ## one-line mutants of src/ run against the tests
	@TWIN_MUTANT_DEPS=1 sh scripts/install-deps
	nice -n 19 python3 scripts/mutants --seed $(SEED) --count $(COUNT) --workers $(WORKERS)

# Installs under PREFIX, once this user is seen to be able to write there (else: use sudo).
install: ## install bin/twin and its manual under DESTDIR/PREFIX
	@sh scripts/need-write install "$(DESTDIR)$(PREFIX)/bin" "$(DESTDIR)$(PREFIX)/share/man/man1"
	@$(MAKE) --no-print-directory all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what the last install from $(BUILD) put in place, under the same DESTDIR; with no
# record of it there (after `make clean`), what an install puts under PREFIX.
uninstall: ## remove what make install put there, also after make clean
	@sh scripts/need-write uninstall "$(DESTDIR)$(PREFIX)/bin" "$(DESTDIR)$(PREFIX)/share/man/man1"
	DESTDIR="$(DESTDIR)" cmake -P tools/uninstall.cmake "$(BUILD)/install_manifest.txt" \
	  "$(PREFIX)/bin/twin" "$(PREFIX)/share/man/man1/twin.1"

clean: ## remove the build folders of the targets above
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(COVERAGE_BUILD)

# As a fresh checkout: every build folder in the source tree, whatever its name (build-*).
distclean: clean ## clean, and every other build folder in the source tree
	rm -rf build build-*

# The same as `make check`, under the name other projects give it.
test: check ## the same as make check

# Generated from the Makefile itself, so that it cannot miss a target that has its "## " text.
help: ## this list
	@echo "Targets (make TARGET [VARIABLE=value ...]):"
	@awk -F':[^#]*## ' '/^[A-Za-z0-9_.-]+:[^=]*## / {printf "  %-16s %s\n", $$1, $$2}' $(firstword $(MAKEFILE_LIST))
	@echo "Variables:"
	@sed -n 's/^## /  /p' $(firstword $(MAKEFILE_LIST))
