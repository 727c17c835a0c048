# The two commands: `make run` sets everything up and opens the application; `make test` sets
# everything up and runs every test. Also `make bench` and `make format`.
BUILD ?= build
JOBS ?= $(shell nproc)
BIN := $(BUILD)/ornaki-bovara

.PHONY: all setup build run serve test test-unit test-e2e test-desktop test-sanitize bench format clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Opens the window when a display is there; otherwise serves on 127.0.0.1 and prints the address.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then ./$(BIN); else ./$(BIN) --serve $(if $(PORT),--port $(PORT)); fi

serve: build
	./$(BIN) --serve $(if $(PORT),--port $(PORT))

test: build test-sanitize
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit
	cd $(BUILD) && ctest --output-on-failure -L 'e2e|desktop'

# The unit tests again, built with the address and undefined-behaviour sanitizers.
test-sanitize: setup
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DORNAKI_SANITIZE=ON > /dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS) --target unit_tests
	cd $(BUILD)-sanitize && ./unit_tests --gtest_brief=1

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

test-e2e: build
	cd $(BUILD) && ctest --output-on-failure -L e2e

test-desktop: build
	cd $(BUILD) && ctest --output-on-failure -L desktop

bench: build
	$(BUILD)/benchmarks --benchmark_min_time=0.2

format:
	@find app src tests bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
