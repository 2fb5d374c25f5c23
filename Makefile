# SPDX-License-Identifier: MIT
SHELL := /bin/bash
# The two everyday commands are `make run` and `make test`; see README.md.
PRESET ?= release
BUILD := build/$(PRESET)

.PHONY: all deps configure build run test test-asan test-reproducible test-stress package bench fuzz soak samples clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# Only the program, and the probe that photographs it when there is no display.
run: configure
	@cmake --build --preset $(PRESET) --target image-region xprobe
	@scripts/run $(BUILD)/src/image-region $(BUILD)/tests/window/xprobe

# The suites run in parallel, one per core; each window test starts servers of its own.
# All but the one labelled two-builds: it clones and builds the package twice from scratch,
# about 400 s of compiler time, so it runs on its own target (and in CI on every landing).
JOBS ?= $(shell nproc)
test: build
	@ctest --preset $(PRESET) -j$(JOBS) --label-exclude two-builds

# Two clean builds of the package in two clones of the last commit, compared byte for byte.
test-reproducible: build
	@ctest --preset release --label-regex two-builds

# The whole suite RUNS times over with every core kept busy by a spinning process.
RUNS ?= 10
test-stress: build
	@PRESET=$(PRESET) RUNS=$(RUNS) JOBS=$(JOBS) tools/test-stress

# Benchmarks always run from the optimised build; the table goes to the terminal and the
# figures to build/bench.json, from which scripts/bench-report prints the medians and the
# ratios. The repetitions of all benchmarks run interleaved in a random order, so that a
# slow spell of a shared machine falls on every contender alike, not on whichever ran then.
bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@build/release/bench/image-region-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
		--benchmark_enable_random_interleaving=true \
		--benchmark_out=$(CURDIR)/build/bench.json --benchmark_out_format=json
	@echo; scripts/bench-report build/bench.json

# The picture fuzzer, FUZZ_SECONDS for each format, from seed corpora of every layout we
# read. Inputs found to be new stay in build/fuzz-corpus for the next run. The paths are
# absolute: the fuzzer works in a folder of its own, where it writes the panel's files.
# The formats are the engine's table's: make_corpus writes a folder for each and prints
# their names.
FUZZ_SECONDS ?= 30
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@formats=$$(QT_QPA_PLATFORM=offscreen build/fuzz/fuzz/make_corpus build/fuzz-corpus) || exit 1; \
	for format in $$formats; do \
		echo "fuzz: $$format for $(FUZZ_SECONDS) s"; \
		build/fuzz/fuzz/fuzz_image -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -malloc_limit_mb=1024 \
			-print_final_stats=1 -artifact_prefix=$(CURDIR)/build/fuzz-$$format- $(CURDIR)/build/fuzz-corpus/$$format 2>&1 | grep -v -E '^#[0-9]+' ; \
		test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

# 10,000 repaints with good and bad files in turn; prints the peak memory at the start and the end.
soak:
	@$(MAKE) --no-print-directory build PRESET=release
	@build/release/tools/soak $(CURDIR)/samples

# The Debian package of what `cmake --install` installs, in $(BUILD)/.
package: build
	@cmake --build --preset $(PRESET) --target package

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

samples: configure
	@PRESET=$(PRESET) scripts/make-samples

clean:
	rm -rf build
