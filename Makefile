# Two commands set everything up on a fresh Debian machine:
#   make run   installs what is missing, builds, and runs Tallywick on the samples
#   make test  installs what is missing, builds, and runs the tests
BUILD ?= build
PACKAGES := cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev \
            poppler-utils libpoppler-private-dev pkg-config pdftk-java qpdf libxlsxwriter-dev fonts-liberation \
            xvfb xauth python3 xdg-utils
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYWICK_WERROR=$(if $(CI),ON,OFF)

.PHONY: all deps build run test bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	    echo "Installing:$$missing"; \
	    $(SUDO) apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) --parallel

run: build
	@./scripts/run-main-job.sh $(BUILD)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel 2 --timeout 600

bench: build
	python3 bench/bench.py --build $(BUILD)
	QT_QPA_PLATFORM=offscreen $(BUILD)/addbench

clean:
	rm -rf $(BUILD)
