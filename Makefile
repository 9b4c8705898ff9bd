# The two commands of the README: `make run` (the main job) and `make test` (every test).
# Both set up what they need on a fresh Debian machine (packages are installed when run as
# root). BUILD names the build folder; SANITIZE=ON builds with ASan and UBSan.
# `make run DEMO=lan|serial|modem` runs two stations side by side instead of setup (IPX;
# linksetup for a null-modem or a modem game). `make bench` prints the benchmarks' figures;
# BENCH_SHORT=1 runs each briefly, as a check that they run.
# A test that fails fails the run: there is no second chance (docs/testing.md).

BUILD ?= build
SANITIZE ?= OFF
WERROR ?= OFF
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# `make install` puts the build under PREFIX, staged below DESTDIR when that is given;
# `make deb` builds a Debian package (for /usr) in BUILD.
PREFIX ?= /usr/local
DESTDIR ?=
BENCH_SHORT ?=

.PHONY: all deps configure build test run bench fuzz clean install deb format

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DSANITIZE=$(SANITIZE) -DWERROR=$(WERROR) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The package is made from BUILD configured for /usr, keeping the rest of its configuration,
# so a tree built for the tests is packed without being built again; only what is installed
# is built.
deb: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target installed
	@cd $(BUILD) && cpack -G DEB

run: build
	@scripts/run-demo.sh $(BUILD)/bin $(DEMO)

bench: build
	@BENCH_SHORT=$(BENCH_SHORT) scripts/run-benchmarks.sh $(BUILD)/bin

# Builds only the fuzz targets and what they link (target `fuzzers`), then runs each for
# FUZZ_SECONDS (a minute by default; CI gives each about ten seconds on its corpus).
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@scripts/run-fuzzers.sh build-fuzz/bin $(FUZZ_SECONDS)

# Formats every tracked C and C++ file with .clang-format; scripts/check-format.sh checks it.
format:
	@git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c' | xargs -0 clang-format -i

clean:
	@rm -rf $(BUILD) build-asan build-fuzz
