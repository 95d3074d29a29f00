# The two set-up commands: `make run` and `make test`. Each installs what it
# needs on a fresh Debian 12 machine, configures and builds.
.PHONY: run test build windows fuzz bench asan format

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

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
