# The two commands of the README: make run, make test.
BUILD ?= build
JOBS ?= $(shell nproc)
XVFB = xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: deps configure build run test bench clean

deps:
	@scripts/install-deps

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

run: build
	$(BUILD)/bin/vask

test: build
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS)

bench: build
	$(XVFB) bench/run

clean:
	rm -rf $(BUILD)
