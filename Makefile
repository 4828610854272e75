# The two set-up commands of the README:
#   make run    install what is missing, build, start the program (with the terminal
#               simulator on a pseudo-terminal when no terminal is named with PORT=...)
#   make test   install what is missing, build, run every test
#   make bench  every benchmark in one table (scripts/bench)
BUILD ?= build
JOBS ?= $(shell nproc)
# Two tests more than cores: the end-to-end tests spend most of their time waiting for the
# simulated terminal at its baud rate, and others can use the cores meanwhile.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
CMAKE_FLAGS ?=
# The configure preset of CMakePresets.json: "default", or "ci" (warnings are errors).
PRESET ?= default

.PHONY: all bootstrap build run test bench clean

all: build

bootstrap:
	@bash scripts/bootstrap

$(BUILD)/CMakeCache.txt:
	cmake --preset $(PRESET) -B $(BUILD) $(CMAKE_FLAGS)

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only what the window needs (the program, its skins and the simulator), so that it starts
# without waiting for the tests, benchmarks and fuzzers; `make test` builds those.
run: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target m3q27-config dtu-sim skins
	@bash scripts/run $(BUILD) $(PORT)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TEST_JOBS)

bench: build
	@bash scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD)
