# Thin wrappers over CMake and CTest.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

export CCACHE_SLOPPINESS := time_macros
export CCACHE_BASEDIR := $(CURDIR)
# Objects with debug information record the folder they were built in; leaving
# it out of the hash lets a fresh clone reuse the debug and sanitizer objects.
export CCACHE_NOHASHDIR := true

# Looked up when a recipe runs, after deps may have installed ccache, so a
# fresh clone's first build already goes through the cache.
LAUNCHER = $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: all deps configure build test sanitize tsan fma validate demo bench bench-compare install fuzz deck-picture fingerprint-hashes clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(LAUNCHER) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && xvfb-run -a ctest --output-on-failure -j $(JOBS)

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer running the
# whole suite, format smoke test included. A failed jassert or a leaked JUCE
# object aborts the test (with a stack trace), as does any sanitizer report.
SANITIZE_ENV := ASAN_OPTIONS=handle_abort=1:detect_leaks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/ubsan.supp

sanitize: deps
	cmake -S . -B $(BUILD_DIR)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=address,undefined \
		-DKV_FATAL_ASSERTIONS=ON -DKV_BUILD_BENCHMARKS=OFF $(LAUNCHER) $(CMAKE_FLAGS)
	$(SANITIZE_ENV) cmake --build $(BUILD_DIR)-asan -j $(JOBS) --target kalvorine-tests kalvorine-render kalvorine-format-smoke kalvorine-lilv-host
	cd $(BUILD_DIR)-asan && $(SANITIZE_ENV) xvfb-run -a ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer build of the unit tests (no plug-in formats), with the
# cross-thread stress test run for longer. Any report fails its test. It is
# built without the SSE intrinsics, so that the scalar code other processors
# run is compiled and its exactness tests run here too.
KV_STRESS_SECONDS ?= 5

tsan: deps
	cmake -S . -B $(BUILD_DIR)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=thread \
		-DKV_SIMD_INTRINSICS=OFF -DKV_BUILD_BENCHMARKS=OFF $(LAUNCHER) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)-tsan -j $(JOBS) --target kalvorine-tests
	cd $(BUILD_DIR)-tsan && KV_STRESS_SECONDS=$(KV_STRESS_SECONDS) TSAN_OPTIONS=second_deadlock_stack=1 \
		xvfb-run -a ctest --output-on-failure -j $(JOBS) -L unit

# The unit tests built for x86-64-v3 (AVX2 and FMA), in their own tree. On a
# processor that cannot run it (the C library's loader knows) the leg says so
# and fails, or passes with FMA_OPTIONAL=1.
fma: deps
	@if ! /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null | grep -q 'x86-64-v3 (supported'; then \
		if [ "$(FMA_OPTIONAL)" = 1 ]; then echo "fma: skipped, this processor cannot run x86-64-v3 code (AVX2, FMA)" >&2; exit 0; fi; \
		echo "fma: this processor cannot run x86-64-v3 code (AVX2, FMA); FMA_OPTIONAL=1 skips the leg" >&2; exit 1; \
	fi; \
	cmake -S . -B $(BUILD_DIR)-fma -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_ARCHITECTURE=x86-64-v3 \
		-DKV_BUILD_BENCHMARKS=OFF $(LAUNCHER) $(CMAKE_FLAGS) && \
	cmake --build $(BUILD_DIR)-fma -j $(JOBS) --target kalvorine-tests && \
	cd $(BUILD_DIR)-fma && xvfb-run -a ctest --output-on-failure -j $(JOBS) -L unit

# pluginval and Steinberg's validator on the Release bundles (scripts/validate.sh).
validate: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target Kalvorine_VST3 Kalvorine_LV2
	bash scripts/validate.sh $(BUILD_DIR)

demo: build
	bash scripts/demo.sh $(BUILD_DIR)

bench: build
	$(BUILD_DIR)/bench/kalvorine-bench --benchmark_counters_tabular=true

# Two builds' kalvorine-bench side by side: make bench-compare BEFORE=... AFTER=...
bench-compare:
	python3 bench/compare.py $(BEFORE) $(AFTER) $(COMPARE_FLAGS)

install: build
	mkdir -p $(HOME)/.lv2 $(HOME)/.vst3 $(HOME)/.local/bin
	rm -rf $(HOME)/.lv2/Kalvorine.lv2 $(HOME)/.vst3/Kalvorine.vst3
	cp -r $(BUILD_DIR)/Kalvorine_artefacts/Release/LV2/Kalvorine.lv2 $(HOME)/.lv2/
	cp -r $(BUILD_DIR)/Kalvorine_artefacts/Release/VST3/Kalvorine.vst3 $(HOME)/.vst3/
	cp $(BUILD_DIR)/Kalvorine_artefacts/Release/Standalone/Kalvorine $(HOME)/.local/bin/

# A clang tree of the shared code with libFuzzer, ASan and UBSan, holding only
# the two fuzzers (preset file, host state); each runs FUZZ_SECONDS (60).
fuzz: deps
	cmake -S . -B $(BUILD_DIR)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV_BUILD_FUZZERS=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCHMARKS=OFF $(LAUNCHER)
	cmake --build $(BUILD_DIR)-fuzz --target kalvorine-fuzz-preset kalvorine-fuzz-state -j $(JOBS)
	bash scripts/fuzz.sh $(BUILD_DIR)-fuzz

# The README's picture: the deck as a fresh instance opens it, snapshot by the
# editor test and recompressed.
deck-picture: build
	mkdir -p $(BUILD_DIR)/snapshots
	KV_EDITOR_SNAPSHOT_DIR=$(CURDIR)/$(BUILD_DIR)/snapshots xvfb-run -a $(BUILD_DIR)/tests/kalvorine-tests --gtest_filter=KVEditorTest.RendersTheDeck
	/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], optimize=True)' $(BUILD_DIR)/snapshots/editor.png docs/deck.png

# Pins the whole chain's output anew (tests/fingerprint/PinnedHashes.txt):
# after a change meant to alter the sound, or for another toolchain.
fingerprint-hashes: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kalvorine-fingerprint
	$(BUILD_DIR)/tests/kalvorine-fingerprint --pinned tests/fingerprint/PinnedHashes.txt

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-fuzz $(BUILD_DIR)-asan $(BUILD_DIR)-tsan $(BUILD_DIR)-fma
