# The two everyday commands. Each installs what is missing, then builds first.
#   make run   builds and starts the program (in a window where a desktop is running)
#   make test  builds and runs every test: plainly, under the sanitizers, with clang
#              and in the browser
#              then the fuzz targets' smoke runs and the static checks
#   make lint  the static checks (clang-tidy, with the checks that .clang-tidy lists)
#   make web   builds the browser version: the site alone in build-web/site/; make web-run serves it
#              (the browsers that make test-web and make bench-web drive come with those alone)
BUILD := build
SANITIZE_BUILD := build-sanitize
CLANG_BUILD := build-clang
WEB_BUILD := build-web
# Built with clang: the fuzz targets, and the compile database that clang-tidy reads.
FUZZ_BUILD := build-fuzz
# Our own builds treat warnings as errors; a plain cmake build does not.
CMAKE_FLAGS := -G Ninja -DKORVESTAN_WERROR=ON
JOBS := $(shell nproc 2>/dev/null || echo 2)
# Where make install puts the program; DESTDIR, when set, is put before it.
PREFIX := /usr/local

.PHONY: deps test-deps build run test test-plain test-sanitize test-clang test-fuzz lint fuzz-build bench install deb clean
.PHONY: web web-deps web-test-deps web-run test-page-script test-web bench-web

# What building and running need; the tests' tools come with test-deps.
deps:
	./scripts/install-deps.sh run

test-deps:
	./scripts/install-deps.sh test

# Configures and builds the plain build; without GoogleTest it leaves the tests out.
define build-plain
cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
cmake --build $(BUILD)
endef

build: deps
	$(build-plain)

# The program ends with status 1 on every path, Esc included: only another is a failure.
run: build
	cd $(BUILD) && { ./korvestan || [ $$? -eq 1 ]; }

test: test-plain test-sanitize test-clang test-page-script test-web test-fuzz lint

# Built after the test tools are in, so that the tests are configured in.
test-plain: test-deps
	$(build-plain)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DKORVESTAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The second compiler, optimised as a packager would build it.
test-clang: test-deps
	cmake -S . -B $(CLANG_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

fuzz-build: test-deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DKORVESTAN_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

# Each fuzz target runs for 30 seconds on its seed corpus; skipped where clang is missing.
test-fuzz: test-deps
	@if ! command -v clang++ >/dev/null; then echo "test-fuzz: skipped, clang++ is not installed"; \
	else $(MAKE) --no-print-directory fuzz-build && cmake --build $(FUZZ_BUILD) --target fuzz_targets && \
	  ctest --test-dir $(FUZZ_BUILD) -L fuzz --output-on-failure -j $(JOBS); fi

# Our own sources only; the generated font tables and the build folders are not ours to lint.
lint: fuzz-build
	run-clang-tidy -p $(FUZZ_BUILD) -quiet -j $(JOBS) '^$(CURDIR)/(program|platform|tools|tests|bench|fuzz)/'

bench: test-deps
	$(build-plain)
	./$(BUILD)/bench/key_pass_bench
	./$(BUILD)/bench/program_throughput $(BUILD)/korvestan
	./$(BUILD)/bench/drawing_open_bench $(BUILD)/korvestan
	./$(BUILD)/bench/time_lapse_bench $(BUILD)/korvestan
	./$(BUILD)/bench/window_latency
	./$(BUILD)/bench/pointer_stroke_bench
	./$(BUILD)/bench/undo_bench
	./$(BUILD)/bench/window_cost $(BUILD)/korvestan
	cd $(BUILD) && ./bench/terminal_bench ./korvestan

# The browser version. Its data files and fonts come from the native build's generators.
# Debian's emscripten finds its JavaScript tools through NODE_PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs

web-deps:
	./scripts/install-deps.sh web

# The browsers the page's tests and benchmark drive.
web-test-deps:
	./scripts/install-deps.sh web-test

# What the site bundles from npm (web/package.json, pinned in its package-lock).
web/node_modules/.package-lock.json: web/package-lock.json
	cd web && npm ci --no-audit --no-fund --loglevel=error

web: build web-deps web/node_modules/.package-lock.json
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DKORVESTAN_HOST_BUILD=$(CURDIR)/$(BUILD)
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD)

web-run: web
	@echo "KORVESTAN is at http://127.0.0.1:8000/ (Ctrl+C stops the server)"
	cd $(WEB_BUILD)/site && python3 -m http.server --bind 127.0.0.1 8000

# The page in Debian's Chromium, Firefox and WebKit, driven by playwright-core,
# puppeteer-core and selenium-webdriver (pinned in tests/web).
tests/web/node_modules/.package-lock.json: tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error

# The page script's pure parts (the share link's codec, the layout's arithmetic), in node
# alone: no browser build needed (node comes with the browser build's tools).
test-page-script: web-deps
	node --test tests/web/script/

test-web: web web-test-deps tests/web/node_modules/.package-lock.json
	node --test tests/web/

bench-web: web web-test-deps tests/web/node_modules/.package-lock.json
	node bench/web_page.mjs
	node bench/web_undo_pointer.mjs

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# build/korvestan_VERSION_ARCH.deb, installing under /usr.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(CLANG_BUILD) $(WEB_BUILD) $(FUZZ_BUILD)
