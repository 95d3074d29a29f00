# The two set-up commands: `make run` and `make test`. Each installs what it
# needs on a fresh Debian 12 machine, configures and builds.
.PHONY: run test build windows package fuzz bench startup asan format lint

# The start-up bench's own options (bench/startup/startup.py --help); by
# default each subject's path to the page is traced and printed too.
STARTUP_ARGS ?= --trace

run:
	tools/run.sh

test:
	tools/test.sh

build:
	tools/deps.sh run
	cmake --preset linux >/dev/null
	cmake --build --preset linux

windows:
	tools/deps.sh test
	cmake --preset windows >/dev/null
	cmake --build --preset windows

# Both packages into build/package/ (packaging/README.md).
package:
	tools/package.sh

asan:
	tools/deps.sh test
	cmake --preset linux-asan >/dev/null
	cmake --build --preset linux-asan
	ctest --preset linux-asan

fuzz:
	tools/fuzz.sh

bench:
	tools/deps.sh bench test
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	tools/bench.sh

# Start-up and memory, cold and warm: the release program against the engine
# floor (with the program's renderer choice, and with the engine's) and
# Chromium's app window (bench/startup/startup.py; results in build/startup-bench).
startup:
	tools/deps.sh bench
	cmake --preset release -B build/startup-release >/dev/null
	cmake --build build/startup-release --target velmora-workbay
	cmake --preset bench -B build/startup-bench -DVELMORA_TESTS=OFF >/dev/null
	cmake --build build/startup-bench --target velmora-startup-floor velmora-startup-xwatch
	bench/startup/startup.py $(STARTUP_ARGS)

format:
	git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format -i

# clang-tidy over the product code of both builds; any finding fails (tools/lint.sh).
lint:
	tools/lint.sh
