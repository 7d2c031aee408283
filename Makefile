# The two commands users and CI rely on: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
RUN_ROOT ?= $(CURDIR)/$(BUILD)/run-root
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
BENCH_ARGS ?=

.PHONY: all build run test asan bench fuzz clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# make run: the demo in the terminal. It builds only the program it runs (zuda), not the tests.
# The first run copies examples/demo into the device root (the application to
# \Backup\Velto\APPS, the report list also to \My Documents, the data folder); later runs keep
# everything there, the data entered included.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target zuda
	@if [ ! -e "$(RUN_ROOT)/Backup/Velto/APPS/ZUDICC.DAT" ]; then \
	  mkdir -p "$(RUN_ROOT)/Backup/Velto/APPS" "$(RUN_ROOT)/My Documents" && \
	  cp examples/demo/*.* "$(RUN_ROOT)/Backup/Velto/APPS/" && \
	  cp examples/demo/ZUreport.ppn "$(RUN_ROOT)/My Documents/" && \
	  echo "The demo application is in $(RUN_ROOT)"; \
	fi
	unset ZUDA_UI; ZUDA_ROOT="$(RUN_ROOT)" "$(BUILD)/bin/zuda"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZUDA_SANITIZE=ON $(CMAKE_FLAGS)

asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# make bench: every workload on zuda and its peer (Release build); BENCH_ARGS are passed on to
# zuda-bench, for example BENCH_ARGS="--size 1000000 records".
bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZUDA_TESTS=OFF -DZUDA_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target benches
	build-bench/bin/zuda-bench $(BENCH_ARGS)

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DZUDA_FUZZ=ON $(CMAKE_FLAGS)

# make fuzz: every fuzz target for FUZZ_SECONDS each (clang with libFuzzer, ASan and UBSan).
fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench $(FUZZ_BUILD)
