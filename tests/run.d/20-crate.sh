# The tolvane crate itself: it builds with rustup's stable and nightly and with Debian's rustc
# (when installed), the demo runs, the proc-macro library carries its own C++ runtime and
# exports no C++ symbols, the docs build without warnings, their examples (rust/README.md's,
# the README's and the macros' own) pass as doctests on every compiler, and the build records
# the right compiler or fails, quoting what it could not read.
set -euo pipefail
cd "$ROOT"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "20-crate: $*" >&2
  exit 1
}

# Builds the crate with the given cargo command and target dir, then prints the path of the
# proc-macro library it produced.
build() {
  local target="$1"
  shift
  "$@" build --quiet --target-dir "$target" --message-format=json |
    python3 -c '
import json, sys
for line in sys.stdin:
    m = json.loads(line)
    if m.get("reason") == "compiler-artifact" and m["target"]["name"] == "tolvane":
        for f in m["filenames"]:
            if f.endswith(".so"):
                print(f)
'
}

# The C++ runtime is linked in, not shared with rustc's, and no C++ symbol is exported.
check_library() {
  local so="$1"
  [[ -f "$so" ]] || fail "no proc-macro library was built"
  if ldd "$so" | grep -E 'libstdc\+\+|libc\+\+'; then
    fail "$so depends on a shared C++ runtime"
  fi
  if nm -D --defined-only "$so" | awk '{print $NF}' | grep '^_Z'; then
    fail "$so exports C++ symbols"
  fi
}

# The include file the build script last wrote for the C++ core in target dir $1.
version_include() {
  find "$1" -path '*/build/tolvane-*/out/tolvane_host_version.inc' -printf '%T@ %p\n' |
    sort -n | tail -n 1 | cut -d' ' -f2-
}

echo "-- stable"
so="$(build "$ROOT/target" cargo)"
check_library "$so"
demo="$(cargo run --quiet --example demo)"
echo "$demo" | head -n 2
rustc_version="$(rustc --version)"
echo "$demo" | grep -qF "rustc --version:   $rustc_version" || fail "the demo shows another compiler"
echo "$demo" | grep -qE '^tolvane sees: +1\.[0-9]+ stable$' || fail "the demo sees no stable compiler"
RUSTDOCFLAGS=-Dwarnings cargo doc --quiet --no-deps
# Rustdoc checks no link's section: each one into the crate docs, from lib.rs (`crate#...`), from
# the README (`rust/README.md#...`) and within rust/README.md (`](#...)`), must name a heading.
sections="$(grep -ohE '(crate|rust/README\.md)#[a-z0-9-]+' rust/lib.rs README.md |
  cat - <(grep -ohE '\]\(#[a-z0-9-]+' rust/README.md) | cut -d'#' -f2)"
for section in $(sort -u <<<"$sections"); do
  grep -qF "id=\"$section\"" "$ROOT/target/doc/tolvane/index.html" ||
    fail "a link names the section #$section, which the crate docs do not have"
done
cargo test --quiet --doc
cargo test --quiet --lib

echo "-- nightly"
so="$(build "$ROOT/target/nightly" cargo +nightly)"
check_library "$so"
# The whole output first: `head` closing the pipe early would kill the demo with SIGPIPE.
cargo +nightly run --quiet --target-dir "$ROOT/target/nightly" --example demo \
  >"$scratch/nightly-demo"
head -n 2 "$scratch/nightly-demo"
grep -qE '^tolvane sees: +1\.[0-9]+ nightly' "$scratch/nightly-demo" ||
  fail "the demo sees no nightly compiler"
cargo +nightly test --quiet --doc --target-dir "$ROOT/target/nightly"
manifest="$(rustc +nightly --print sysroot)/lib/rustlib/multirust-channel-manifest.toml"
if [[ -f "$manifest" ]]; then
  date="$(sed -n 's/^date = "\(.*\)"$/\1/p' "$manifest" | head -n 1)"
  grep -qF "#define TOLVANE_NIGHTLY_DATE R\"tolvane($date)tolvane\"" "$(version_include "$ROOT/target/nightly")" ||
    fail "the nightly's own date $date was not recorded"
else
  cannot_run "the nightly's own date: no $manifest (a nightly not installed by rustup)"
fi

if [[ -x /usr/bin/rustc && -x /usr/bin/rustdoc && -x /usr/bin/cargo ]]; then
  echo "-- $(/usr/bin/rustc --version) (Debian)"
  so="$(RUSTC=/usr/bin/rustc build "$ROOT/target/debian" /usr/bin/cargo)"
  check_library "$so"
  demo="$(RUSTC=/usr/bin/rustc /usr/bin/cargo run --quiet --target-dir "$ROOT/target/debian" \
    --example demo)"
  echo "$demo" | head -n 2
  RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc /usr/bin/cargo test --quiet --doc \
    --target-dir "$ROOT/target/debian"
else
  cannot_run "the oldest-compiler build: /usr/bin/cargo, /usr/bin/rustc or /usr/bin/rustdoc is" \
    "missing (tests/setup installs Debian's rustc and cargo packages)"
fi

# A stand-in compiler: answers `--version` with its first argument and passes everything else
# (cargo's own `-vV` included) to the real rustc.
real_rustc="$(rustc --print sysroot)/bin/rustc"
cat >"$scratch/rustc" <<EOF
#!/bin/sh
if [ "\$1" = "--version" ]; then echo "\$FAKE_VERSION"; exit 0; fi
exec "$real_rustc" "\$@"
EOF
# A wrapper, called as `wrapper rustc <args>`, that answers `--version` the same way.
cat >"$scratch/wrapper" <<'EOF'
#!/bin/sh
if [ "$2" = "--version" ]; then echo "$FAKE_VERSION"; exit 0; fi
exec "$@"
EOF
chmod +x "$scratch/rustc" "$scratch/wrapper"

echo "-- a compiler version that cannot be read fails the build, quoted"
if FAKE_VERSION="rustc version unknown (built from a tarball)" RUSTC="$scratch/rustc" \
  cargo build --quiet --target-dir "$scratch/junk" 2>"$scratch/junk.log"; then
  fail "a build with an unreadable compiler version succeeded"
fi
grep -F 'cannot read what' "$scratch/junk.log" |
  grep -qF '"rustc version unknown (built from a tarball)"' ||
  { cat "$scratch/junk.log"; fail "the failure does not quote the compiler's answer"; }

echo "-- the wrapper's answer is used, or rustc's when the wrapper's cannot be read"
# The text also holds what would end the raw string it is written into, twice.
FAKE_VERSION='rustc 1.70.0 (90c541806 2023-05-31) )tolvane" )tolvane1"' \
  RUSTC_WRAPPER="$scratch/wrapper" \
  cargo run --quiet --target-dir "$scratch/wrapped" --example demo >"$scratch/wrapped.out"
grep -qE '^tolvane sees: +1\.70 stable$' "$scratch/wrapped.out" ||
  { cat "$scratch/wrapped.out"; fail "the wrapper's version was not used"; }
FAKE_VERSION="sccache: error: server not running" RUSTC_WRAPPER="$scratch/wrapper" \
  cargo build --quiet --target-dir "$scratch/fallback"
grep -qF "R\"tolvane($rustc_version)tolvane\"" "$(version_include "$scratch/fallback")" ||
  fail "an unreadable wrapper answer did not fall back to rustc's"

clippy_driver="$(rustc --print sysroot)/bin/clippy-driver"
if [[ -x "$clippy_driver" ]]; then
  echo "-- RUSTC=clippy-driver records rustc's version, not clippy's"
  RUSTC="$clippy_driver" cargo build --quiet --target-dir "$scratch/clippy"
  grep -qF "R\"tolvane($rustc_version)tolvane\"" "$(version_include "$scratch/clippy")" ||
    fail "clippy-driver's own version was recorded"
else
  cannot_run "RUSTC=clippy-driver: no $clippy_driver (tests/setup adds rustup's clippy)"
fi

echo "-- without a C++ compiler, one sentence says what to do"
if CXX="$scratch/no-such-c++" cargo build --quiet --target-dir "$scratch/nocxx" \
  2>"$scratch/nocxx.log"; then
  fail "a build without a C++ compiler succeeded"
fi
grep -qF "tolvane needs a C++17 compiler" "$scratch/nocxx.log" ||
  { cat "$scratch/nocxx.log"; fail "no clear message without a C++ compiler"; }
