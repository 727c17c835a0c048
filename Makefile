# The two commands: `make run` sets everything up and opens the application; `make test` sets
# everything up and runs every test. Also `make bench`, `make fuzz` and `make format`.
BUILD ?= build
JOBS ?= $(shell nproc)
BIN := $(BUILD)/ornaki-bovara

.PHONY: all setup build run serve test test-unit test-e2e test-desktop test-sanitize bench fuzz format clean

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

# The fuzz targets, built apart with clang and libFuzzer and run FUZZ_RUNS inputs each from the seed
# corpus in fuzz/corpus; inputs found on the way are kept under $(FUZZ_BUILD)/corpus, crashes in $(FUZZ_BUILD).
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS ?= 1000000
fuzz:
	@bash scripts/setup.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNAKI_FUZZ=ON > /dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target json_fuzz form_fuzz geojson_fuzz
	@for target in json form geojson; do \
		mkdir -p $(FUZZ_BUILD)/corpus/$$target && \
		echo "== $${target}_fuzz" && \
		$(FUZZ_BUILD)/$${target}_fuzz -runs=$(FUZZ_RUNS) -artifact_prefix=$(FUZZ_BUILD)/$${target}- \
			$(FUZZ_BUILD)/corpus/$$target fuzz/corpus/$$target || exit 1; \
	done

format:
	@find app src tests bench fuzz -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
