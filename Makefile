# The two commands of the README: `make demo` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
ASAN_DIR := build-asan
REL_DIR := build-release
DEMO_HOME ?= $(CURDIR)/demo-home

.PHONY: deps test demo bench build-asan build-release format clean

deps:
	./scripts/install-deps

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERDIX_SANITIZE=ON -DVERDIX_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)

build-release: deps
	cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(REL_DIR) -j $(JOBS)

test: build-asan
	cd $(ASAN_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 600

demo: build-release
	./scripts/demo "$(REL_DIR)" "$(DEMO_HOME)"

bench: build-release
	./scripts/bench "$(REL_DIR)"

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(ASAN_DIR) $(REL_DIR)
