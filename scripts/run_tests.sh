#!/usr/bin/env bash
# Sets up what the tests need and runs all of them: C++ tests and the Python suite on the
# release build, then the Python suite again on an ASan/UBSan build.
source "$(dirname "$0")/env.sh"
ensure_system_packages
ensure_venv
ensure_package
cd "$ROOT"

log "C++ unit tests"
# The package's build type, so that ccache serves most of it from the package build.
cmake_build release -DCMAKE_BUILD_TYPE=Release -DVANTREL_FAULT_INJECTION=ON
ctest --test-dir build/release --output-on-failure -j "$(nproc)"

log "Python tests"
# The test build's extras are found through VANTREL_FAULT_BUILD: the fault-injection module for
# the start-up tests and the bundle probe beside the package folder.
VANTREL_FAULT_BUILD="$ROOT/build/release/pkg" "$PY" -m pytest -q -p no:cacheprovider tests

log "Python tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake_build asan -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_FAULT_INJECTION=ON
# The ASan runtime must come first; libstdc++ too, or the runtime cannot intercept the
# C++ exceptions thrown inside the modules. The interpreter itself leaks by design, so
# leak detection stays off. An allocation no allocator can serve fails as it does in a release
# run (CPython's unpickler asks for whatever length a damaged payload states, and reports
# MemoryError), instead of ending the process.
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    PYTHONPATH="$ROOT/build/asan/pkg" VANTREL_FAULT_BUILD="$ROOT/build/asan/pkg" \
    "$PY" -m pytest -q -p no:cacheprovider tests
