# The two set-up commands: `make run` builds and starts Tavix, `make test`
# builds everything and runs every test against the local test services.
BUILD ?= build
JOBS ?= $(shell nproc)
TEST_TIMEOUT ?= 300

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
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD)
