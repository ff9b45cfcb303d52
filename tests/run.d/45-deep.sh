# Deep nesting through the real compiler: thousands of levels of `not(`, `any(`, parentheses,
# and up to a hundred thousand invisible groups in tolvane's arguments must end in a compile
# error or a compiled crate, never in a crash of rustc, both in rustc's default mode on stable
# and on nightly with -Zproc-macro-execution-strategy=cross-thread, where the macro runs on a
# thread with a smaller stack. The depth of each fixture is the largest of a few that rustc
# itself survives with macros that read nothing (tests/deep/identity.rs); the fixtures are
# written by tests/deep/generate.py.
set -euo pipefail
work="$ROOT/build/deep"
generate=(python3 "$ROOT/tests/deep/generate.py")
mkdir -p "$work"
failures=0

# The largest depth to try per family, then smaller ones if rustc itself does not survive it.
depths_delimited=(8000 4000 2000 1000 750 500 250)
depths_invisible=(400 300 200)
depths_generated=(100000 30000 8000 1000)

# The path of the tolvane proc-macro library that `cargo $toolchain build` makes.
build_plugin() {
  local toolchain="$1" target="$2"
  (cd "$ROOT" && CARGO_TARGET_DIR="$target" cargo $toolchain build --quiet \
      --message-format=json 2>"$target.log") |
    python3 -c '
import json, sys
for line in sys.stdin:
    try:
        m = json.loads(line)
    except ValueError:
        continue
    if m.get("reason") == "compiler-artifact" and m["target"]["name"] == "tolvane":
        print([f for f in m["filenames"] if f.endswith((".so", ".dylib", ".dll"))][0])
'
}

# Compiles one fixture; prints rustc's exit status, its diagnostics go to `$3`.
compile() {
  local src="$1" out="$2" log="$3"
  shift 3
  local status=0
  timeout 600 "${rustc[@]}" --edition 2018 --crate-type lib "$@" "$src" -o "$out" >"$log" 2>&1 ||
    status=$?
  echo "$status"
}

run_mode() {
  local mode="$1"
  local dir="$work/$mode"
  mkdir -p "$dir"
  local plugin
  plugin="$(build_plugin "$toolchain" "$dir/target")"
  if [[ -z "$plugin" || ! -f "$plugin" ]]; then
    cat "$dir/target.log" >&2
    echo "FAIL [$mode] could not build the tolvane crate" >&2
    failures=$((failures + 1))
    return
  fi
  "${rustc[@]}" --edition 2018 --crate-type proc-macro "$ROOT/tests/deep/identity.rs" \
    -o "$dir/libidentity.so"
  local name family expected
  while IFS=$'\t' read -r name family expected; do
    local -n depths="depths_$family"
    local depth="" d status
    for d in "${depths[@]}"; do
      "${generate[@]}" "$name" "$d" --identity >"$dir/${name}_identity.rs"
      status="$(compile "$dir/${name}_identity.rs" "$dir/${name}_identity.rlib" "$dir/${name}_identity.log" \
        --extern identity="$dir/libidentity.so")"
      if [[ "$status" == 0 ]]; then
        depth="$d"
        break
      fi
    done
    if [[ -z "$depth" ]]; then
      echo "FAIL [$mode] $name: rustc does not survive even ${depths[-1]} levels with an identity macro" >&2
      failures=$((failures + 1))
      continue
    fi
    # Too shallow for the nesting limit, where rustc gives out first: then only no crash counts.
    if [[ "$expected" == "selector nested too deeply" && "$depth" -le 256 ]]; then expected=any; fi
    "${generate[@]}" "$name" "$depth" >"$dir/$name.rs"
    status="$(compile "$dir/$name.rs" "$dir/$name.rlib" "$dir/$name.log" --extern tolvane="$plugin" \
      --extern identity="$dir/libidentity.so")"
    local problem=""
    if [[ "$status" != 0 && "$status" != 1 ]]; then
      problem="rustc exited with status $status"
    elif grep -qE 'internal compiler error|panicked|overflowed its stack|SIGSEGV|SIGBUS|fatal runtime error|internal error' \
        "$dir/$name.log"; then
      problem="rustc or the plug-in broke down"
    elif [[ "$expected" == ok && "$status" != 0 ]]; then
      problem="it does not compile"
    elif [[ "$expected" != ok && "$expected" != any ]] && ! grep -qF "error: $expected" "$dir/$name.log"; then
      problem="no error \"$expected\""
    fi
    if [[ -n "$problem" ]]; then
      echo "FAIL [$mode] $name at depth $depth: $problem" >&2
      head -n 40 "$dir/$name.log" >&2
      failures=$((failures + 1))
    else
      echo "ok   [$mode] $name at depth $depth ($([[ $status == 0 ]] && echo compiles || echo "$expected"))"
    fi
  done < <("${generate[@]}" --list)
}

toolchain=""
rustc=(rustc)
run_mode stable

toolchain="+nightly"
rustc=(rustc +nightly -Zproc-macro-execution-strategy=cross-thread)
RUSTFLAGS="-Zproc-macro-execution-strategy=cross-thread" run_mode nightly-cross-thread

if [[ $failures -gt 0 ]]; then
  echo "$failures deep-nesting fixture(s) failed" >&2
  exit 1
fi
