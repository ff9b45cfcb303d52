# The editor's expansion: rust-analyzer loads the plug-in into its own proc-macro server, not
# into rustc. tests/analyzer/expand.py drives nightly's server through its JSON protocol with
# the plug-in that nightly cargo builds (the server loads it with its own proc_macro ABI, so both
# come from the same toolchain) and compares every expansion with nightly rustc's. Without a
# nightly toolchain or its server, this stage says so in one line and checks nothing (under
# CI=true it fails).
set -euo pipefail
cd "$ROOT"

if ! sysroot="$(rustc +nightly --print sysroot 2>/dev/null)"; then
  cannot_run "rust-analyzer's proc-macro server: no nightly toolchain (rustc +nightly)"
  exit 0
fi
server="$sysroot/libexec/rust-analyzer-proc-macro-srv"
if [[ ! -x "$server" ]]; then
  cannot_run "rust-analyzer's proc-macro server: none in $sysroot/libexec"
  exit 0
fi

# The same target directory as the crate stage's nightly build, so nothing is built twice.
target="$ROOT/target/nightly"
dylib="$(cargo +nightly build --quiet --target-dir "$target" --message-format=json |
  python3 -c '
import json, sys
for line in sys.stdin:
    m = json.loads(line)
    if m.get("reason") == "compiler-artifact" and m["target"]["name"] == "tolvane":
        for f in m["filenames"]:
            if f.endswith((".so", ".dylib", ".dll")):
                print(f)
')"
if [[ -z "$dylib" ]]; then
  echo "47-rust-analyzer: nightly cargo built no proc-macro library" >&2
  exit 1
fi

work="$ROOT/build/rust-analyzer"
rm -rf "$work"
python3 "$ROOT/tests/analyzer/expand.py" --server "$server" --dylib "$dylib" \
  --rustc "$sysroot/bin/rustc" --work "$work"
