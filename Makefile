# Front door of the project. Every target installs what it needs first (make deps).
#   make demo      build and run the main job
#   make test      build and run every test
#   make install   install into PREFIX
# Variables: BUILD_DIR (build), PREFIX (/usr/local), BUILD_TYPE (RelWithDebInfo), JOBS, CMAKE_ARGS.

BUILD_DIR ?= build
PREFIX ?= /usr/local
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

# Debian packages the build, the tests and the tools need.
DEB_PACKAGES := build-essential cmake pkg-config gettext \
	qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite \
	qtdeclarative5-dev qtdeclarative5-dev-tools qml-module-qttest \
	qml-module-qtquick2 qml-module-qtquick-window2 \
	libsqlite3-dev libbenchmark-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps configure build test install demo clean

deps:
	@missing=$$(for p in $(DEB_PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -q && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD_DIR)

demo: build
	QT_PLUGIN_PATH=$(CURDIR)/$(BUILD_DIR)/plugins $(BUILD_DIR)/bin/orvel-demo

clean:
	rm -rf $(BUILD_DIR)
