# The two everyday commands are `make run` and `make test`; see README.md.
PRESET ?= release
BUILD := build/$(PRESET)

.PHONY: all deps configure build run test test-asan bench samples clean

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

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

samples: configure
	@PRESET=$(PRESET) scripts/make-samples

clean:
	rm -rf build
