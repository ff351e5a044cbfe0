# The two set-up commands: `make run` installs what building and running
# needs, builds and starts Tavix; `make test` installs the test tools, oracles
# and servers as well, builds everything and runs every test against the
# local test services.
BUILD ?= build
JOBS ?= $(shell nproc)
TEST_TIMEOUT ?= 300
# The package profile of scripts/install-deps and whether the tests are built.
PROFILE ?= test
TESTING ?= ON
run: PROFILE = run
run: TESTING = OFF
test: PROFILE = test
test: TESTING = ON

.PHONY: run test deps configure build clean

run: build
	$(BUILD)/app/tavix

test: build
	scripts/services start
	set -a; . $(BUILD)/services.env; set +a; \
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure \
	  --timeout $(TEST_TIMEOUT) -j $(JOBS) $(CTEST_ARGS); rc=$$?; \
	scripts/services stop; exit $$rc

deps:
	scripts/install-deps $(PROFILE)

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD)
