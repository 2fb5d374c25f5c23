# SPDX-License-Identifier: MIT
SHELL := /bin/bash
# The two everyday commands are `make run` and `make test`; see README.md.
PRESET ?= release
BUILD := build/$(PRESET)

.PHONY: all deps configure build run test test-asan package bench fuzz soak samples clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@scripts/run $(BUILD)/src/image-region $(BUILD)/tests/window/xprobe

test: build
	@ctest --preset $(PRESET)

# Benchmarks always run from the optimised build; the table goes to the terminal and the
# figures to build/bench.json.
bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@build/release/bench/image-region-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
		--benchmark_out=$(CURDIR)/build/bench.json --benchmark_out_format=json

# The bitmap fuzzer, for FUZZ_SECONDS, from a seed corpus of every layout we read.
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@QT_QPA_PLATFORM=offscreen build/fuzz/fuzz/make_bmp_corpus build/fuzz-corpus
	@build/fuzz/fuzz/fuzz_bitmap -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 -print_final_stats=1 \
		build/fuzz-corpus 2>&1 | grep -v -E '^#[0-9]+' ; test $${PIPESTATUS[0]} -eq 0

# 10,000 repaints with good and bad files in turn; prints the peak memory at the start and the end.
soak:
	@$(MAKE) --no-print-directory build PRESET=release
	@build/release/tests/soak/soak $(CURDIR)/samples

# The Debian package of what `cmake --install` installs, in $(BUILD)/.
package: build
	@cmake --build --preset $(PRESET) --target package

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

samples: configure
	@PRESET=$(PRESET) scripts/make-samples

clean:
	rm -rf build
