# Front door of the project. Every target installs the Debian packages it needs first: the build's
# (make deps), and those that only the tests, sanitizers, fuzzers or benchmarks need.
#   make demo      build and run the main job
#   make test      build and run every test (but the interop tests)
#   make test-interop  the vCard source with Radicale, vdirsyncer and khard (installs them)
#   make install   install into PREFIX
#   make test-asan every test again, built with AddressSanitizer and UBSan (in BUILD_DIR-asan)
#   make fuzz-smoke  each fuzz target for FUZZ_TIME seconds (60), built with clang (BUILD_DIR-fuzz)
#   make bench     build and run the benchmarks, print their table (several minutes; the CardDAV
#                  figure runs Radicale and vdirsyncer, which bench-deps installs)
#   make bench-smoke  the benchmarks at 1,000 contacts only, as CI runs them
#   make docs      the API reference: BUILD_DIR/docs/html/index.html and BUILD_DIR/docs/orvel.qch
#   make screenshots  the README's pictures of the apps, offscreen, into docs/images/
#   make deb       the Debian packages of both Qts into build-deb/, checked by lintian
#   make abi-check the built libraries' ABI against the baseline in abi/qt5 (abi/qt6 with QT=6)
#   make abi-baseline  record that baseline anew (after a change of the soname, say)
#   make build-options  configure and build with each part that an option turns off, off on its own
# Variables: QT (5, or 6 for Qt 6), BUILD_DIR (build, build-qt6 with QT=6), PREFIX (/usr/local),
# BUILD_TYPE (RelWithDebInfo), JOBS, CMAKE_ARGS.

# The Qt to build against: QT=6 builds the Qt 6 variant (Orvel6) in a folder of its own.
QT ?= 5
ifeq ($(QT),6)
BUILD_DIR ?= build-qt6
else ifeq ($(QT),5)
BUILD_DIR ?= build
else
$(error QT is 5 or 6, not "$(QT)")
endif
QT_CMAKE_ARGS := -DORVEL_QT_MAJOR=$(QT)
PREFIX ?= /usr/local
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
FUZZ_TIME ?= 60

# Debian packages the build needs (make deps), with the QML modules people.qml imports. What
# only the tests, the sanitizer and fuzz builds and the benchmarks need comes with those targets.
DEB_PACKAGES := build-essential cmake pkg-config gettext zlib1g-dev \
	qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite \
	qtdeclarative5-dev qtdeclarative5-dev-tools \
	qml-module-qtquick2 qml-module-qtquick-window2 libphonenumber-dev qtkeychain-qt5-dev \
	qml-module-qtquick-controls2 qml-module-qtquick-layouts qml-module-qt-labs-settings \
	qml-module-qt-labs-platform
# The QML module the QML tests import besides those the build's type dump loads; the validators
# of the desktop files and metainfo, man and zsh for the man page and completion tests.
SHELL_TEST_PACKAGES := desktop-file-utils appstream man-db zsh shellcheck
# lupdate lists the applications' texts for the test that the German catalog covers them.
TEST_PACKAGES := qml-module-qttest qttools5-dev-tools $(SHELL_TEST_PACKAGES)
# The same for Qt 6 (QT=6); Core5Compat keeps QTextCodec, which the vCard charsets need.
ifeq ($(QT),6)
DEB_PACKAGES := build-essential cmake pkg-config gettext zlib1g-dev libphonenumber-dev qtkeychain-qt6-dev \
	qt6-base-dev qt6-base-dev-tools qmake6 libqt6sql6-sqlite qt6-5compat-dev \
	qt6-declarative-dev qt6-declarative-dev-tools \
	qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript \
	qml6-module-qtquick qml6-module-qtquick-window \
	qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-templates \
	qml6-module-qt-labs-settings qml6-module-qt-labs-platform
TEST_PACKAGES := qml6-module-qttest qt6-l10n-tools $(SHELL_TEST_PACKAGES)
endif
# llvm-symbolizer for the sanitizers' stacks; clang and its libFuzzer runtime for the fuzzers.
ASAN_PACKAGES := $(TEST_PACKAGES) llvm
FUZZ_PACKAGES := clang libclang-rt-14-dev llvm
BENCH_PACKAGES := libbenchmark-dev libsqlite3-dev radicale vdirsyncer
# abidw and abidiff, for the ABI check; objdump comes with the build's binutils.
ABI_PACKAGES := abigail-tools
# Doxygen, and Qt's help generator for the .qch (Debian keeps it in /usr/lib/qt5/bin).
DOCS_PACKAGES := doxygen qhelpgenerator-qt5 python3

# What the interop tests run beside the project: a CardDAV server, a synchroniser, a reader.
INTEROP_PACKAGES := radicale xandikos vdirsyncer khard

QMAKE := $(if $(filter 6,$(QT)),qmake6,qmake)

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: abi-deps abi-check abi-baseline screenshots deps test-deps asan-deps fuzz-deps bench-deps docs-deps interop-deps test-interop configure build test install demo clean bench bench-smoke bench-build test-asan fuzz-smoke docs

# $(call apt_install,<packages>): installs those of <packages> that are not installed yet.
# A package counts as installed when dpkg's current state (second letter of the abbreviated
# status) is installed, or unpacked and configured with only its triggers outstanding
# ("triggers-pending"/"triggers-awaited": the next dpkg run finishes those, and its files are
# all there), whatever the wanted state (a held package is installed too), and dpkg flags no
# error (no "R", reinstall required, in the third column). Half-installed, unpacked-only or
# half-configured ones are asked for again, so that apt-get fails with dpkg's own message
# rather than the build using a package whose set-up broke.
# Both apt-get calls wait for a dpkg or apt run already going (unattended upgrades, another
# build) instead of failing at once on its lock.
APT_GET := $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600
define apt_install
	@missing=$$(for p in $(1); do 		case "$$(dpkg-query -W -f='$${db:Status-Abbrev}' $$p 2>/dev/null)" in 			?[itW]" "*) ;; 			*) echo $$p ;; 		esac; 	done); 	if [ -n "$$missing" ]; then 		echo "Installing:" $$missing; 		$(APT_GET) update -q && 		$(APT_GET) install -y -q --no-install-recommends $$missing; 	fi
endef
deps:
	$(call apt_install,$(DEB_PACKAGES))

test-deps: deps
	$(call apt_install,$(TEST_PACKAGES))

asan-deps: deps
	$(call apt_install,$(ASAN_PACKAGES))

fuzz-deps: deps
	$(call apt_install,$(FUZZ_PACKAGES))

bench-deps: deps
	$(call apt_install,$(BENCH_PACKAGES))

docs-deps: deps
	$(call apt_install,$(DOCS_PACKAGES))

abi-deps: deps
	$(call apt_install,$(ABI_PACKAGES))

interop-deps: test-deps
	$(call apt_install,$(INTEROP_PACKAGES))

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(QT_CMAKE_ARGS) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The interop tests need programs that `make deps` does not install; test-interop runs them.
test: build test-deps
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE interop

# ORVEL_INTEROP_REQUIRED turns a missing program into a failure instead of a skip.
test-interop: build interop-deps
	cd $(BUILD_DIR) && ORVEL_INTEROP_REQUIRED=1 ctest --output-on-failure -L interop

# Any sanitizer report fails the run that made it: errors abort, leaks at exit set the exit code.
ASAN_BASE := detect_leaks=1:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
SANITIZER_ENV := \
	LSAN_OPTIONS=suppressions=$(CURDIR)/autotests/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The tests record full stacks on every allocation, so that the suppressions can match Qt's
# frames. The fuzzers run without: the one suppression they need matches without them.
test-asan: asan-deps
	cmake -S . -B $(BUILD_DIR)-asan -DCMAKE_BUILD_TYPE=Debug -DORVEL_ENABLE_SANITIZERS=ON $(QT_CMAKE_ARGS) $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR)-asan -j $(JOBS)
	cd $(BUILD_DIR)-asan && $(SANITIZER_ENV) ASAN_OPTIONS=$(ASAN_BASE):fast_unwind_on_malloc=0 \
		ctest --output-on-failure -j $(JOBS) -LE interop

# Each target starts from its seeds in fuzz/corpus/<name> and adds what it finds to the build
# tree; a crash, leak or mismatch stops it, with the input saved under artifacts/.
FUZZ_DIR := $(BUILD_DIR)-fuzz
FUZZERS := store vcard vcard_utf16 avatar dav

fuzz-smoke: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DORVEL_BUILD_FUZZERS=ON -DORVEL_ENABLE_SANITIZERS=ON -DORVEL_BUILD_EXAMPLES=OFF $(QT_CMAKE_ARGS) $(CMAKE_ARGS)
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)
	@set -e; mkdir -p $(FUZZ_DIR)/artifacts; for f in $(FUZZERS); do \
		mkdir -p $(FUZZ_DIR)/corpus/$$f; \
		echo "fuzz_$$f: $(FUZZ_TIME) s"; \
		$(SANITIZER_ENV) ASAN_OPTIONS=$(ASAN_BASE) $(FUZZ_DIR)/bin/fuzz_$$f -max_total_time=$(FUZZ_TIME) \
			-timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/$$f- \
			$(FUZZ_DIR)/corpus/$$f fuzz/corpus/$$f; \
	done

# Libraries, headers, the CMake and pkg-config packages, the QML module, the plugins, the
# translations and the orvel command (DESTDIR is honoured). Qt finds the plugins and the QML
# module by itself only in its own prefix; for any other PREFIX it needs to be told where.
install: build
	cmake --install $(BUILD_DIR)
	@if [ "$$(cd "$(PREFIX)" 2>/dev/null && pwd -P)" != "$$($(QMAKE) -query QT_INSTALL_PREFIX 2>/dev/null)" ]; then \
		echo "Installed into $(PREFIX). To use its plugins and QML module, set"; \
		echo "  export QT_PLUGIN_PATH=$(PREFIX)/lib/qt$(QT)/plugins QML2_IMPORT_PATH=$(PREFIX)/lib/qt$(QT)/qml"; \
	fi

# The sample address books with a person database of their own, new on every run.
demo: build
	rm -rf $(BUILD_DIR)/demo && mkdir -p $(BUILD_DIR)/demo
	@echo "== orvel persons: the sample address books in examples/addressbook =="
	@QT_PLUGIN_PATH=$(abspath $(BUILD_DIR))/plugins $(BUILD_DIR)/bin/orvel --db $(BUILD_DIR)/demo/persondb \
		--source vcard --source-dir examples/addressbook/personal --source-dir examples/addressbook/work persons
	@echo
	@echo "== orvel duplicates: likely duplicates among them =="
	@QT_PLUGIN_PATH=$(abspath $(BUILD_DIR))/plugins $(BUILD_DIR)/bin/orvel --db $(BUILD_DIR)/demo/persondb \
		--source vcard --source-dir examples/addressbook/personal --source-dir examples/addressbook/work duplicates
	@echo
	@echo "== orvel duplicates --rules all: near-duplicates too (spelling, a shared address or number) =="
	@QT_PLUGIN_PATH=$(abspath $(BUILD_DIR))/plugins $(BUILD_DIR)/bin/orvel --db $(BUILD_DIR)/demo/persondb \
		--source vcard --source-dir examples/addressbook/personal --source-dir examples/addressbook/work duplicates --rules all

# The benchmarks build in a folder of their own, always optimised, so the main build stays as it is.
BENCH_DIR ?= $(BUILD_DIR)-bench

bench-build: bench-deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DORVEL_BUILD_BENCH=ON \
		-DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_EXAMPLES=OFF $(QT_CMAKE_ARGS) $(CMAKE_ARGS)
	cmake --build $(BENCH_DIR) --target orvel-bench orvel-bench-window orvel-bench-qml -j $(JOBS)

# The README's pictures of both applications and the duplicates dialog, rendered offscreen.
screenshots: build
	bash docs/screenshots.sh $(BUILD_DIR)

bench: bench-build
	$(BENCH_DIR)/bin/orvel-bench
	$(BENCH_DIR)/bin/orvel-bench-window
	$(BENCH_DIR)/bin/orvel-bench-qml
	$(BENCH_DIR)/bin/orvel-bench-window --duplicates

bench-smoke: bench-build
	$(BENCH_DIR)/bin/orvel-bench --smoke
	$(BENCH_DIR)/bin/orvel-bench-window --smoke
	$(BENCH_DIR)/bin/orvel-bench-qml --smoke
	$(BENCH_DIR)/bin/orvel-bench-window --duplicates --smoke

# The API reference from the installed headers and docs/. Any warning (a public name without
# documentation, say) fails it. Turns the docs on in BUILD_DIR, so that `make install` installs
# them too (the HTML under share/doc/Orvel/html, orvel.qch beside it).
docs: docs-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
		-DORVEL_BUILD_DOCS=ON $(QT_CMAKE_ARGS) $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) --target docs
	@echo "API reference: $(BUILD_DIR)/docs/html/index.html, for Qt Creator and Assistant: $(BUILD_DIR)/docs/orvel.qch"

# Debian packages: both Qts' builds from debian/, into DEB_DIR, then lintian on them (no error and
# no warning passes). dpkg-buildpackage writes into the folder above the tree; what it leaves
# there is moved into DEB_DIR, and its build folders are removed. DEB_BUILD_OPTIONS (nocheck,
# nodoc) is passed on, with JOBS.
DEB_DIR ?= build-deb
DEB_BUILD_PACKAGES := debhelper dpkg-dev fakeroot lintian doxygen qhelpgenerator-qt5 python3 \
	qml-module-qttest qml6-module-qttest
DEB_VERSION := $(shell dpkg-parsechangelog -S Version 2>/dev/null)
DEB_ARCH := $(shell dpkg --print-architecture 2>/dev/null)

.PHONY: deb deb-deps
deb-deps:
	$(MAKE) deps QT=5
	$(MAKE) deps QT=6
	$(call apt_install,$(DEB_BUILD_PACKAGES))

deb: deb-deps
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)
	DEB_BUILD_OPTIONS="$(strip $(DEB_BUILD_OPTIONS) parallel=$(JOBS))" dpkg-buildpackage -us -uc -b --post-clean
	@set -e; for f in $$(sed -n '/^Files:/,/^[^ ]/s/^ [^ ]* [^ ]* [^ ]* [^ ]* //p' ../orvel_$(DEB_VERSION)_$(DEB_ARCH).changes) \
		orvel_$(DEB_VERSION)_$(DEB_ARCH).changes; do mv ../$$f $(DEB_DIR)/; done
	lintian --fail-on error,warning --info $(DEB_DIR)/orvel_$(DEB_VERSION)_$(DEB_ARCH).changes

# The baseline and the check read the same build type (abidw needs its DWARF): BUILD_TYPE's
# default, RelWithDebInfo.
abi-check: build abi-deps
	bash abi/check.sh check $(BUILD_DIR)

abi-baseline: build abi-deps
	bash abi/check.sh baseline $(BUILD_DIR)

# Each option that turns a part off, off on its own (the options that turn something on have their
# own targets: bench, docs, fuzz-smoke, test-asan). Every combination configures with the tests,
# which is where a missing Qt module shows, and builds what the option changes: the libraries,
# plugins and programs that stay, and the tests whose code depends on it, which then run. Built
# unoptimised and without debug information through ccache, with the cache in OPTIONS_DIR and
# the same depth for each folder, so that the sources all combinations share compile once.
OPTIONS_DIR ?= $(BUILD_DIR)-options
OPTIONS_PACKAGES := ccache
CCACHE_DIR ?= $(abspath $(OPTIONS_DIR))/ccache
OPTIONS_PROGRAMS := orvel orvel_vcard orvel_csv orvel_carddav
OPTIONS_ENV := CCACHE_DIR=$(CCACHE_DIR) CCACHE_BASEDIR=$(CURDIR)

# $(call build_option,<folder>,<cmake arguments>,<targets>,<ctest regular expression, or empty>)
define build_option
	@echo "== $(1): $(2) =="
	rm -rf $(OPTIONS_DIR)/$(1)
	$(OPTIONS_ENV) cmake -S . -B $(OPTIONS_DIR)/$(1) -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
		$(2) $(QT_CMAKE_ARGS) $(CMAKE_ARGS) >$(OPTIONS_DIR)/$(1).configure.log || { cat $(OPTIONS_DIR)/$(1).configure.log; exit 1; }
	$(OPTIONS_ENV) cmake --build $(OPTIONS_DIR)/$(1) -j $(JOBS) --target $(3)
	$(if $(4),cd $(OPTIONS_DIR)/$(1) && ctest --output-on-failure -j $(JOBS) -R '$(4)')
endef

.PHONY: build-options options-deps
options-deps: deps
	$(call apt_install,$(OPTIONS_PACKAGES))

build-options: options-deps
	mkdir -p $(OPTIONS_DIR)
	$(OPTIONS_ENV) ccache --zero-stats >/dev/null
	$(call build_option,no-tests,-DORVEL_BUILD_TESTS=OFF,all,)
	$(call build_option,no-examples,-DORVEL_BUILD_EXAMPLES=OFF,$(OPTIONS_PROGRAMS) orvel_sendemail OrvelDeclarative,)
	$(call build_option,no-qml,-DORVEL_BUILD_QML=OFF,$(OPTIONS_PROGRAMS) orvel_sendemail orvel-people tst_gettexttranslator,^gettexttranslator$$)
	$(call build_option,no-widgets,-DORVEL_BUILD_WIDGETS=OFF,$(OPTIONS_PROGRAMS) tst_pluginfactory tst_pluginmetadata,^plugin(factory|metadata)$$)
	@$(OPTIONS_ENV) ccache --show-stats | grep -i 'hits\|misses' || true

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(OPTIONS_DIR)
