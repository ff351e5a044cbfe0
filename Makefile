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

.PHONY: run test test-asan deps configure build clean

run: build
	$(BUILD)/app/tavix

test: build
	TAVIX_SERVICES_ENV=$(abspath $(BUILD))/services.env scripts/services start
	set -a; . $(BUILD)/services.env; set +a; \
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure \
	  --timeout $(TEST_TIMEOUT) -j $(JOBS) $(CTEST_ARGS); rc=$$?; \
	TAVIX_SERVICES_ENV=$(abspath $(BUILD))/services.env scripts/services stop; exit $$rc

# The engine, import, export, report and db tests and the wizards driven end
# to end again in a build with the address and undefined-behaviour
# sanitizers, every finding fatal (leaks included). Slower than `make test`,
# so not part of it. Its services write their settings into the sanitizer
# tree: a clone that has only that tree still finds them, and a `make test`
# running beside it keeps its own servers (a start ends the servers its
# settings file names).
ASAN_BUILD ?= build-asan
# The tests that load the Access libraries run with the slow unwinder: glib,
# which allocates for them, keeps no frame pointers, and only whole stacks
# reach the library the suppression list names.
ASAN_DEEP_STACK_TESTS ?= ^(ImportOfficeAccess|ImportOfficeAdo)\.
ASAN_LABELS ?= ^(tarn|hardening_tarn|import|export|report|db_|wizards_end_to_end)
ASAN_SERVICES_ENV = $(abspath $(ASAN_BUILD))/services.env
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTAVIX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	TAVIX_SERVICES_ENV=$(ASAN_SERVICES_ENV) scripts/services start
	set -a; . $(ASAN_SERVICES_ENV); set +a; \
	export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(abspath scripts/lsan-suppressions.txt) QT_QPA_PLATFORM=offscreen; \
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) \
	  -L '$(ASAN_LABELS)' -E '$(ASAN_DEEP_STACK_TESTS)' $(CTEST_ARGS); rc=$$?; \
	ASAN_OPTIONS=$$ASAN_OPTIONS:fast_unwind_on_malloc=0 \
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) \
	  -L '$(ASAN_LABELS)' -R '$(ASAN_DEEP_STACK_TESTS)' $(CTEST_ARGS) || rc=1; \
	TAVIX_SERVICES_ENV=$(ASAN_SERVICES_ENV) scripts/services stop; exit $$rc

deps:
	scripts/install-deps $(PROFILE)

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD)
