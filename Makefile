# The two everyday commands are `make run` and `make test`; see README.md.
PRESET ?= release
BUILD := build/$(PRESET)

.PHONY: all deps configure build run test test-asan samples clean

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

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

samples: configure
	@PRESET=$(PRESET) scripts/make-samples

clean:
	rm -rf build
