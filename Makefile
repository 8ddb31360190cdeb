# The two commands a new user needs: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CTEST_ARGS ?=
# Where `make install` puts the program; DESTDIR, when given, is put before it (a staging folder for a package).
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build build-program frontend run install test bench fuzz clean

all: build

# Which Debian packages are installed first: those for building and running ("run"), or with them those of the
# tests, benchmarks and fuzzing ("test"). A target's setting holds for everything it depends on.
DEPS = run
test bench fuzz sanitize: DEPS = test

deps:
	@scripts/install-deps $(DEPS)

# Warnings are errors in this build, and so in CI's, which runs `make test`; a plain cmake build leaves them
# warnings.
configure: deps frontend
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_WERROR=ON >/dev/null

# The front end is built before the program, which embeds it.
frontend: deps
	@if [ -f frontend/package.json ]; then scripts/build-frontend; fi

# Everything, tests and benchmarks included (they are configured only where their packages are installed).
build: frontend configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

# The program alone.
build-program: frontend configure
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target quillstone

# ARGS are handed to the program, for example `make run ARGS=--headless`.
run: build-program
	@exec $(BUILD_DIR)/src/app/quillstone $(ARGS)

# The program, its desktop module, entry, icons and metainfo under PREFIX (see README.md, "Installing"); the
# installed files are listed in $(BUILD_DIR)/install_manifest.txt. Run by root in another user's build folder
# (`sudo make install` after `make build-program`), it builds nothing there and hands the list to the folder's
# owner: a file of root's in the folder would stop the owner's next build.
install:
	@if [ -O $(BUILD_DIR) ] || [ ! -e $(BUILD_DIR) ]; then $(MAKE) --no-print-directory build-program; fi
	@[ -x $(BUILD_DIR)/src/app/quillstone ] || \
		{ echo "make install: $(BUILD_DIR) holds no program yet; run make build-program as its owner" >&2; exit 1; }
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	@if [ "$$(id -u)" = 0 ] && [ ! -O $(BUILD_DIR) ]; then \
		chown --reference=$(BUILD_DIR) $(BUILD_DIR)/install_manifest.txt; fi

# The tests' Python modules leave no compiled copies in the source tree.
test: export PYTHONDONTWRITEBYTECODE = 1
test: build
	@scripts/check-format
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS) $(CTEST_ARGS) \
		|| { scripts/failure-digest $(BUILD_DIR); exit 1; }

bench: build
	@if [ -x bench/run ]; then bench/run $(BUILD_DIR); else echo "No benchmarks yet."; fi

# Fuzz targets with libFuzzer, built apart from the main build; FUZZ_SECONDS sets how long each runs,
# FUZZ_PARALLEL how many run at once and FUZZ_TARGETS which.
fuzz: deps
	@JOBS=$(JOBS) scripts/fuzz $(BUILD_DIR)/fuzz

# The program and every C++ test built with AddressSanitizer and UBSan in build-sanitize/, and every C++ test run
# there. Not part of `make test`, whose time must hold on a small machine.
.PHONY: sanitize
sanitize: deps
	@JOBS=$(JOBS) scripts/sanitize build-sanitize

clean:
	rm -rf $(BUILD_DIR)
