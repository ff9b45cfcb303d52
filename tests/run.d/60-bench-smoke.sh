# The benchmarks still build and run: every microbenchmark for a moment, and the compiler
# benchmark on a tiny crate with one round of each part. Nothing here is compared with a time.
set -euo pipefail
cmake -S "$ROOT" -B "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=OFF -DTOLVANE_TOOLS=OFF -DTOLVANE_FUZZ=OFF -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$ROOT/build/bench" -j "$JOBS" --target tolvane_bench
"$ROOT/build/bench/bench/tolvane_bench" --benchmark_min_time=0.001 >/dev/null
python3 "$ROOT/bench/compile.py" --n 20 --runs 1 --cold-runs 1 --cxx-runs 1 --warmup 0 --cxx-opt=-O1 \
  --shape-n 40 --only expand --only check --only cold --only cxx --only gated-shapes \
  --work "$ROOT/build/compile-bench-smoke"
