# The C++ unit tests, warnings as errors.
set -euo pipefail
cmake -S "$ROOT" -B "$ROOT/build/unit" -DTOLVANE_TESTS=ON -DTOLVANE_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$ROOT/build/unit" -j "$JOBS"
ctest --test-dir "$ROOT/build/unit" -j "$JOBS" --output-on-failure
