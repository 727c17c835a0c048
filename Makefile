# The two commands: `make run` sets everything up and opens the application; `make test` sets
# everything up and runs every test. Also `make bench`, `make fuzz`, `make format`, and `make install` /
# `make uninstall` for the desktop menu entry, `make package` for the Debian package.
BUILD ?= build
JOBS ?= $(shell nproc)
BIN := $(BUILD)/ornaki-bovara

.PHONY: all setup build run serve test test-unit test-e2e test-desktop test-sanitize bench bench-central fuzz format clean \
	install install-built uninstall package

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

# `make bench BENCH_SCALE=10` then runs the application's benchmarks (start, screens, saves, backup, restore,
# reports, alerts) again on ten years of history, about 10 times the data; the generated stores are kept in
# $(BUILD)/bench-cache from run to run.
BENCH_SCALE ?= 1
BENCH_APPLICATION := -BM_Store|BM_LoadCollection|BM_SaveCollection10MB|BM_ToJsonText|BM_CopyRegister|BM_Pdf|BM_Csv|BM_Map
bench: build
	BENCH_SCALE=1 $(BUILD)/benchmarks --benchmark_min_time=0.2
	BENCH_SCALE=1 bash bench/startup.sh $(BUILD)/ornaki-bovara $(BUILD)/benchmarks
	BENCH_SCALE=1 bash bench/window_clicks.sh $(BUILD)/ornaki-bovara $(BUILD)/benchmarks
	@if [ "$(BENCH_SCALE)" != 1 ]; then \
		echo "== $(BENCH_SCALE) years of history"; \
		BENCH_SCALE=$(BENCH_SCALE) $(BUILD)/benchmarks --benchmark_min_time=0.2 \
			--benchmark_filter='$(BENCH_APPLICATION)' && \
		BENCH_SCALE=$(BENCH_SCALE) bash bench/startup.sh $(BUILD)/ornaki-bovara $(BUILD)/benchmarks; \
	fi

# The central database at scale (not part of `make test`): CENTRAL_N installations made from the large
# cooperative pushed to a throw-away PostgreSQL, and the central read-only mode timed at each count. 200
# installations hold about 4 million animals: give smaller counts on a small machine (`CENTRAL_N=5,20`).
CENTRAL_N ?= 50,100,200
bench-central: build
	bash bench/central.sh $(BUILD)/ornaki-bovara $(BUILD)/benchmarks $(CENTRAL_N)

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

# The application in the desktop menu: the executable, its menu entry and its icon under PREFIX (DESTDIR
# for staging). `make uninstall` with the same PREFIX removes exactly these three files.
PREFIX ?= $(HOME)/.local
BINDIR = $(PREFIX)/bin
APPDIR = $(PREFIX)/share/applications
ICONDIR = $(PREFIX)/share/icons/hicolor/128x128/apps

install: build
	@$(MAKE) --no-print-directory install-built

# Installs what is already built, without building.
install-built:
	@test -x $(BIN) || { echo "Exécutable introuvable : $(BIN) (lancez make install)"; exit 1; }
	@case '$(PREFIX)' in /*) ;; *) echo "PREFIX doit être un chemin absolu : $(PREFIX)"; exit 1;; esac
	@case '$(PREFIX)' in *[\"\`\\%]*) echo "PREFIX ne peut contenir ni guillemet, ni accent grave, ni barre oblique inverse, ni %"; exit 1;; esac
	install -D -m 755 '$(BIN)' '$(DESTDIR)$(BINDIR)/ornaki-bovara'
	install -D -m 644 app/assets/logo-ornaki.png '$(DESTDIR)$(ICONDIR)/ornaki-bovara.png'
	@mkdir -p '$(DESTDIR)$(APPDIR)'
	sed 's|@BINDIR@|$(BINDIR)|g' packaging/ornaki-bovara.desktop.in > '$(DESTDIR)$(APPDIR)/ornaki-bovara.desktop'
	@chmod 644 '$(DESTDIR)$(APPDIR)/ornaki-bovara.desktop'

uninstall:
	rm -f '$(DESTDIR)$(BINDIR)/ornaki-bovara' '$(DESTDIR)$(APPDIR)/ornaki-bovara.desktop' \
		'$(DESTDIR)$(ICONDIR)/ornaki-bovara.png'

# The Debian package of the built executable: $(BUILD)/ornaki-bovara_<version>_<arch>.deb.
package: build
	bash packaging/build-deb.sh $(BIN) $(BUILD)
