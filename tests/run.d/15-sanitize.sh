# The whole CTest suite again, built by clang with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer, in a build directory of its own. Any report fails the test it
# happens in.
set -euo pipefail
build="$ROOT/build/sanitize"
cmake -S "$ROOT" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DTOLVANE_SANITIZE=ON -DTOLVANE_TESTS=ON -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" -j "$JOBS" --output-on-failure
