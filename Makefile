# The two everyday commands. Each installs what is missing, then builds first.
#   make run   builds and starts the program (in a window where a desktop is running)
#   make test  builds and runs every test: plainly, under the sanitizers and with clang
BUILD := build
SANITIZE_BUILD := build-sanitize
CLANG_BUILD := build-clang
# Our own builds treat warnings as errors; a plain cmake build does not.
CMAKE_FLAGS := -G Ninja -DKORVESTAN_WERROR=ON
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build run test test-plain test-sanitize test-clang bench clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD)

# The program reads its data files from the folder it is started in.
run: build
	cd $(BUILD) && ./korvestan

test: test-plain test-sanitize test-clang

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DKORVESTAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The second compiler, optimised as a packager would build it.
test-clang: deps
	cmake -S . -B $(CLANG_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bench/key_pass_bench
	./$(BUILD)/bench/program_throughput $(BUILD)/korvestan
	./$(BUILD)/bench/window_latency

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(CLANG_BUILD)
