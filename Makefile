# Thin wrapper around CMake. `make run` shows the sample picture, `make test`
# installs what is missing, builds a gcc build and a clang sanitizer build and
# runs all tests in both, then each fuzz target briefly. `make tidy` runs
# clang-tidy (the checks of .clang-tidy) over the program's sources.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build run test deps asan bench fuzz tidy format format-check clean web serve-web

all: build

deps:
	bash scripts/install-deps

# A build folder keeps the generator it was configured with.
build:
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: deps
	$(MAKE) --no-print-directory build
	./$(BUILD)/vague examples/sample.pcx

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
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz build-web
