# Set-up, build, run and test on Debian 12.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PACKAGES = cmake g++ make pkg-config qtbase5-dev libopencv-dev libgtest-dev
BENCH_PACKAGES = libbenchmark-dev

.PHONY: run test bench deps build

run: build
	./$(BUILD_DIR)/pellomira

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: PACKAGES += $(BENCH_PACKAGES)
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELLOMIRA_TESTS=OFF -DPELLOMIRA_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	./build-bench/bench/pellomira_bench
	./build-bench/bench/pellomira_loopbench

build: deps
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Installs what is missing when run as root; otherwise says what to run.
deps:
	@missing=""; \
	for package in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$package 2>/dev/null | grep -q '^install ok installed$$' \
	        || missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
	    if [ "$$(id -u)" -eq 0 ]; then \
	        apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y$$missing; \
	    else \
	        echo "Missing Debian packages. Install them as root with:"; \
	        echo "  apt-get update && apt-get install -y$$missing"; \
	        exit 1; \
	    fi; \
	fi
