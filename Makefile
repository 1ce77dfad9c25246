# The two everyday commands. Each installs what is missing, then builds first.
#   make run   builds and starts the program (in a window where a desktop is running)
#   make test  builds and runs every test, plainly and under the sanitizers
BUILD := build
SANITIZE_BUILD := build-sanitize
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build run test test-plain test-sanitize bench clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

# The program reads its data files from the folder it is started in.
run: build
	cd $(BUILD) && ./korvestan

test: test-plain test-sanitize

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DKORVESTAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD)/bench/key_pass_bench
	./$(BUILD)/bench/program_throughput $(BUILD)/korvestan
	./$(BUILD)/bench/window_latency

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
