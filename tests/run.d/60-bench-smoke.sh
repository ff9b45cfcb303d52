# The benchmarks still build and run: every microbenchmark for a moment, the compiler benchmark
# on a tiny crate with one round of each part, and the audit's on small inputs. Nothing here is
# compared with a time.
set -euo pipefail
cmake -S "$ROOT" -B "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=OFF -DTOLVANE_TOOLS=OFF -DTOLVANE_FUZZ=OFF -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$ROOT/build/bench" -j "$JOBS" --target tolvane_bench
"$ROOT/build/bench/bench/tolvane_bench" --benchmark_min_time=0.001 >/dev/null
python3 "$ROOT/bench/compile.py" --n 20 --runs 1 --cold-runs 1 --cxx-runs 1 --warmup 0 --cxx-opt=-O1 \
  --shape-n 40 --only expand --only check --only cold --only cxx --only gated-shapes \
  --work "$ROOT/build/compile-bench-smoke"
# The audit's benchmark on small inputs, with the tool as the tools stage builds it.
if [[ ! -f "$ROOT/build/tools/CMakeCache.txt" ]]; then
  cmake -S "$ROOT" -B "$ROOT/build/tools" -DTOLVANE_TESTS=ON -DTOLVANE_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$ROOT/build/tools" -j "$JOBS" --target tolvane
python3 "$ROOT/bench/audit.py" --runs 1 --sizes fix=20 --sizes imports=20 --sizes line=20 \
  --work "$ROOT/build/audit-bench-smoke" >/dev/null
