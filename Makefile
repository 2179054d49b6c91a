# SPDX-License-Identifier: GPL-3.0-or-later
# Two commands set everything up on a fresh Debian machine:
#   make run   installs what is missing, builds, and runs Tallywick on the samples
#   make test  installs what is missing, builds, and runs the tests
#   make sanitize  the test suite again in an ASan+UBSan build (CI runs it too)
#   make fuzz      each libFuzzer target for FUZZ_SECONDS (clang)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PACKAGES := cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev \
            qt6-svg-dev help2man poppler-utils libpoppler-private-dev pkg-config pdftk-java qpdf \
            libxlsxwriter-dev fonts-liberation xvfb xauth python3 xdg-utils desktop-file-utils \
            appstream libqt6sql6-sqlite libmimalloc-dev clang libclang-rt-14-dev \
            slurm-wlm munge parallel libtesseract-dev tesseract-ocr-eng tesseract-ocr-deu \
            tesseract-ocr-rus img2pdf libicu-dev
# Real PDFs under /usr/share/doc for the benchmark's cases.
BENCH_PACKAGES := texlive-latex-base-doc
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYWICK_WERROR=$(if $(CI),ON,OFF)

.PHONY: all deps build run test sanitize fuzz bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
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

SANITIZERS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DTALLYWICK_WERROR=$(if $(CI),ON,OFF) \
	    -DCMAKE_CXX_FLAGS="$(SANITIZERS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZERS)"
	cmake --build $(SANITIZE_BUILD) --parallel
	cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen \
	    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    ctest --output-on-failure --parallel 2 --timeout 900

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTALLYWICK_FUZZ=ON -DBUILD_TESTING=OFF \
	    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
	cmake --build $(FUZZ_BUILD) --parallel
	@for target in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	    [ -f "$$target" ] && [ -x "$$target" ] || continue; \
	    name=$${target##*/fuzz_}; corpus=$(FUZZ_BUILD)/corpus/$$name; \
	    mkdir -p $$corpus; \
	    echo "Fuzzing $$name for $(FUZZ_SECONDS) s"; \
	    QT_QPA_PLATFORM=offscreen $$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=$(FUZZ_BUILD)/$$name- $$corpus fuzz/corpus/$$name || exit 1; \
	done

bench:
	$(MAKE) deps EXTRA_PACKAGES="$(BENCH_PACKAGES)"
	$(MAKE) build
	python3 bench/bench.py --build $(BUILD)
	QT_QPA_PLATFORM=offscreen $(BUILD)/addbench
	QT_QPA_PLATFORM=offscreen $(BUILD)/quotebench
	QT_QPA_PLATFORM=offscreen $(BUILD)/windowbench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
