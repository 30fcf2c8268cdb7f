# Thin wrapper around CMake. `make run` installs what running needs, builds
# the program and its modules (window, converter) only, and shows the sample;
# `make test` installs everything, builds a gcc build and a clang sanitizer
# build and runs all tests in both, then each fuzz target briefly, then the
# package's test. `make deb` builds the Debian package in build-deb. `make
# tidy` runs clang-tidy (the checks of .clang-tidy) over the program's sources;
# `make test` runs it too.
BUILD      ?= build
ASAN_BUILD ?= build-asan
DEB_BUILD  ?= build-deb
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build run run-deps install uninstall test deps deb deb-test asan bench fuzz tidy format format-check clean web serve-web

all: build

deps:
	bash scripts/install-deps

# A build folder keeps the generator it was configured with. The tests and
# benchmarks are left out (and configuring says so) when their libraries
# are missing, so the run list is enough here too.
build:
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run-deps:
	bash scripts/install-deps run

# A folder made here builds neither tests nor benchmarks, so the run list
# is enough; one that `make test` made is reused, building the program and
# its module only (the program's target builds the module too). The program
# runs in the build folder (a copy of the sample beside it), so that what it
# writes there (F12's screenshots when there is no pictures folder) stays
# out of the source tree.
run: run-deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAGUE_TESTS=OFF -DVAGUE_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target vague
	cp examples/sample.pcx $(BUILD)/sample.pcx
	cd $(BUILD) && ./vague sample.pcx

# `make install` puts the program, its modules, the man pages, the
# launcher, the icons and the screensaver under PREFIX (default
# /usr/local, which needs root; PREFIX=~/.local needs none), in a build
# folder of its own configured for that prefix.
PREFIX ?= /usr/local
INSTALL_BUILD ?= build-install
install: run-deps
	cmake -S . -B $(INSTALL_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVAGUE_TESTS=OFF -DVAGUE_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	cmake --install $(INSTALL_BUILD)
	@echo "vague: installed in $(PREFIX)/bin/vague"
	@case ":$$PATH:" in *":$(PREFIX)/bin:"*) ;; *) echo "vague: $(PREFIX)/bin is not in PATH: add it to run vague by name";; esac

# Removes what `make install` put under PREFIX (the list it wrote).
uninstall:
	@[ -f $(INSTALL_BUILD)/install_manifest.txt ] || { echo "vague: nothing installed from $(INSTALL_BUILD)"; exit 1; }
	xargs -d '\n' rm -f < $(INSTALL_BUILD)/install_manifest.txt

# The package is built for the prefix /usr, where its man pages and its
# metainfo name the sample and the modules go below the multiarch library
# folder.
deb: run-deps
	cmake -S . -B $(DEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVAGUE_TESTS=OFF -DVAGUE_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/package/vague_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/package/vague_*.deb

# Installs the package into a clean Debian 12 root (needs root and the
# network); VAGUE_DEB_MEASURE=1 also times the run and test lists there.
deb-test: deps deb
	bash scripts/deb-test.sh $(DEB_BUILD)

asan:
	@[ -f $(ASAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DVAGUE_SANITIZE=ON -DVAGUE_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: deps
	bash scripts/test.sh

bench: build
	bash scripts/bench.sh

fuzz:
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Uses the compile commands of the normal build.
tidy: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	bash scripts/tidy.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# The browser host: build-web/site/ is a static site (index.html, vague.js,
# vague.wasm); serve-web shows it on 127.0.0.1 (WEB_PORT, default 8000).
WEB_PORT ?= 8000
web:
	bash scripts/web-build.sh build-web

serve-web: web
	@echo "vague: serving build-web/site at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends)"
	cd build-web/site && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD) build-fuzz build-web
