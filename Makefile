# make run   - install what is missing, build, start the program
# make test  - install what is missing, build, run every test headless
# make bench - build and run the benchmarks
# make package - build, then make the Debian package build/graventa_VERSION_ARCH.deb
# make fuzz  - build the file readers' fuzz targets with clang and run each for
#              FUZZ_SECONDS seconds (default 180)

BUILD    ?= build
GENERATOR = $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test bench build deps clean sanitized fuzz package

deps:
	@bash scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/graventa

test: build sanitized
	bash scripts/check-includes
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)-sanitized && ctest --output-on-failure -j $(JOBS)

# The window-free code (matrices, codecs, kernels) once more under ASan and UBSan.
sanitized: deps
	cmake -S . -B $(BUILD)-sanitized -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DGRAVENTA_GUI=OFF -DGRAVENTA_BENCH=OFF -DGRAVENTA_SANITIZE=ON
	cmake --build $(BUILD)-sanitized -j $(JOBS)

bench: build
	@bash scripts/install-deps --bench
	cmake -S . -B $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; done
	bash bench/bench_recipes.sh $(BUILD)
	@echo "bench_peers once more as on a processor without AVX-512:"
	GRAVENTA_VECTORS=avx2 OPENCV_CPU_DISABLE=AVX512F,AVX512-SKX $(BUILD)/bench/bench_peers

# The files `cmake --install` puts in place, as one .deb (dpkg -i it, or apt install ./FILE).
package: build
	cd $(BUILD) && cpack -G DEB

fuzz:
	@bash scripts/install-deps --fuzz
	FUZZ_BUILD=$(BUILD)-fuzz bash scripts/fuzz

clean:
	rm -rf $(BUILD) $(BUILD)-sanitized $(BUILD)-fuzz
