# A short run of every libFuzzer target, from its committed seeds: a fixed time per target
# (TOLVANE_FUZZ_SECONDS, default 30), so the whole stage takes a few minutes. Any crash,
# sanitizer report, leak, violated property or memory blow-up fails it; the input that did it is
# left in build/fuzz/findings to replay with `build/fuzz/fuzz/<target> <file>`.
set -euo pipefail
build="$ROOT/build/fuzz"
seconds="${TOLVANE_FUZZ_SECONDS:-30}"
cmake -S "$ROOT" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF -DTOLVANE_TOOLS=OFF -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$JOBS"
mkdir -p "$build/findings"
for target in expand version abi base; do
  binary="$build/fuzz/${target}_fuzzer"
  if [[ ! -x "$binary" ]]; then
    echo "no fuzz target $target" >&2
    exit 1
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  echo "--- ${target}_fuzzer, ${seconds} s"
  if ! "$binary" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 -malloc_limit_mb=512 \
       -timeout=20 -print_final_stats=1 -dict="$ROOT/fuzz/expand.dict" \
       -artifact_prefix="$build/findings/${target}-" "$work" "$ROOT/fuzz/corpus/$target" \
       >"$build/${target}.log" 2>&1; then
    grep -v '^#[0-9]' "$build/${target}.log" | tail -n 60 >&2
    echo "${target}_fuzzer found a problem; the input is in $build/findings" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$build/${target}.log" || tail -n 3 "$build/${target}.log"
  rm -rf "$work"
  trap - EXIT
done
