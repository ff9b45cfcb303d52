# The build script on every platform it knows: the command lines it chooses per host triple and
# compiler (a table test of rust/build/plan.rs), then through the real cargo and rustc: the C++
# compilers and flags a user may have here, a cross build of the whole core for Windows with
# MinGW, the jobserver, a pretended compiler version, no rebuild when RUSTC_WRAPPER switches, a
# republished nightly, and the packaged crates.
set -euo pipefail
cd "$ROOT"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "25-platforms: $*" >&2
  exit 1
}

echo "-- the command lines per platform and compiler"
rustc --edition 2018 --test tests/build/plan_test.rs -o "$scratch/plan_test"
"$scratch/plan_test" --quiet

# A small crate that uses the macros and prints what they chose.
user_crate() {
  local dir="$1" tolvane="$2"
  mkdir -p "$dir/src"
  cat >"$dir/Cargo.toml" <<EOF
[package]
name = "u"
version = "0.1.0"
edition = "2018"
publish = false

[dependencies]
tolvane = { path = "$tolvane" }

[workspace]
EOF
  cat >"$dir/src/main.rs" <<'EOF'
#[tolvane::since(1.60)]
fn which() -> &'static str { "since 1.60" }
#[tolvane::before(1.60)]
fn which() -> &'static str { "before 1.60" }

fn main() {
    println!("{}; since(1.71): {}", which(), tolvane::cfg!(since(1.71)));
}
EOF
}
user_crate "$scratch/u" "$ROOT"
u=(--manifest-path "$scratch/u/Cargo.toml")
now="since 1.60; since(1.71): true"

# The proc-macro library in target dir $1: it carries its own C++ runtime, exports no C++ symbol.
check_library() {
  local so
  so="$(find "$1" -name 'libtolvane-*.so' -path '*/deps/*' | head -n 1)"
  [[ -f "$so" ]] || fail "no proc-macro library in $1"
  if ldd "$so" | grep -E 'libstdc\+\+|libc\+\+'; then fail "$so depends on a shared C++ runtime"; fi
  if nm -D --defined-only "$so" | awk '{print $NF}' | grep '^_Z'; then
    fail "$so exports C++ symbols"
  fi
}

echo "-- compilers and flags"
# name | environment | what the build does: "ok", or a text its error must hold.
cases=(
  "g++|CXX=g++|ok"
  "clang++|CXX=clang++|ok"
  "clang++ libc++|CXX=clang++ CXXFLAGS=-stdlib=libc++|ok"
  "clang++ CXXSTDLIB=c++|CXX=clang++ CXXSTDLIB=c++|ok"
  "-O2 -flto=auto|CXX=g++ CXXFLAGS=-O2_-flto=auto|ok"
  "clang -flto|CXX=clang++ CXXFLAGS=-flto|ok"
  "-fsanitize=address|CXX=g++ CXXFLAGS=-fsanitize=address|ok"
  "-march=native -g|CXX=g++ CXXFLAGS=-march=native_-g|ok"
  "libc++ missing|CXX=clang++ CXXFLAGS=-stdlib=libc++_-nostdinc++|install libc++ (apt-get install libc++-dev libc++abi-dev)"
  "launcher missing|CXX=no-such-launcher_g++|was not found (no program \`no-such-launcher\`)"
  "no compiler|CXX=$scratch/no-such-c++|tolvane needs a C++17 compiler and \`$scratch/no-such-c++\` was not found"
  "no symbol index|AR=$scratch/ar-noindex|the C++ objects define no \`tolvane_expand\`"
)
# An archiver that leaves out the symbol index, as one that cannot read the objects would.
printf '#!/bin/sh\nshift\nexec ar crS "$@"\n' >"$scratch/ar-noindex"
chmod +x "$scratch/ar-noindex"
if ! command -v ccache >/dev/null; then
  cases+=("ccache missing|CXX=ccache_g++|was not found (no program \`ccache\`)")
fi
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name vars want <<<"$c"
  n=$((n + 1))
  env=()
  for v in $vars; do env+=("${v//_/ }"); done
  target="$scratch/t$n"
  echo "   $name"
  if env "${env[@]}" cargo run --quiet "${u[@]}" --target-dir "$target" >"$target.out" 2>"$target.err"; then
    [[ "$want" == ok ]] || fail "$name: the build succeeded, expected: $want"
    grep -qxF "$now" "$target.out" || { cat "$target.out"; fail "$name: wrong output"; }
    check_library "$target"
  else
    [[ "$want" != ok ]] || { cat "$target.err"; fail "$name: the build failed"; }
    grep -qF -- "$want" "$target.err" || { cat "$target.err"; fail "$name: expected \"$want\""; }
  fi
done

echo "-- the whole core cross-compiled for Windows with MinGW"
if command -v x86_64-w64-mingw32-g++ >/dev/null; then
  # The build script itself, run as cargo would run it on a windows-gnu host.
  script="$(find "$scratch/t1" -name build-script-build -path '*/build/tolvane-*' | head -n 1)"
  [[ -x "$script" ]] || fail "no build script binary"
  mkdir -p "$scratch/mingw"
  env -u CXX CARGO_MANIFEST_DIR="$ROOT" OUT_DIR="$scratch/mingw" HOST=x86_64-pc-windows-gnu \
    TARGET=x86_64-pc-windows-gnu NUM_JOBS=1 CXX=x86_64-w64-mingw32-g++ "$script" >"$scratch/mingw.out"
  grep -qxF "cargo:rustc-link-lib=static=tolvane_cxx" "$scratch/mingw.out" || fail "no archive linked"
  if grep -F -- "--exclude-libs" "$scratch/mingw.out"; then fail "ELF linker flags on Windows"; fi
  x86_64-w64-mingw32-objdump -f "$scratch/mingw/obj/tolvane_unity0.o" | grep -q 'pe-x86-64' ||
    fail "the objects are not Windows objects"
  # Every source compiles alone, as the build does after a failed unity file.
  while read -r src _; do
    [[ -z "$src" || "$src" == \#* ]] && continue
    x86_64-w64-mingw32-g++ -std=c++17 -fsyntax-only -Wall -Werror -I "$ROOT" -I "$scratch/mingw" \
      "$ROOT/$src" || fail "$src does not compile with MinGW"
  done <sources.txt
  # The archive and the static runtime leave nothing undefined in a Windows DLL.
  x86_64-w64-mingw32-g++ -shared -o "$scratch/mingw/tolvane.dll" -Wl,--whole-archive \
    "$scratch/mingw/libtolvane_cxx.a" -Wl,--no-whole-archive -static-libstdc++ -static-libgcc ||
    fail "the MinGW archive does not link into a DLL"
  # Into a file: `grep -q` ending the pipe early would fail it under pipefail.
  x86_64-w64-mingw32-nm "$scratch/mingw/libtolvane_cxx.a" >"$scratch/mingw.nm"
  grep -q ' T tolvane_expand$' "$scratch/mingw.nm" || fail "the MinGW archive does not define tolvane_expand"
else
  cannot_run "the MinGW cross compile: x86_64-w64-mingw32-g++ is missing (tests/setup installs it)"
fi

echo "-- the jobserver: a compiler more for each free token, the second one waited for"
unity_files() { find "$1" -path '*/build/tolvane-*/out/tolvane_unity*.cpp' | wc -l; }
cargo build --quiet -j1 "${u[@]}" --target-dir "$scratch/j1"
[[ "$(unity_files "$scratch/j1")" == 1 ]] || fail "-j1: more than one compiler ran"
# The bridge first, so that nothing else holds a token while the build script runs.
cargo build --quiet -j4 "${u[@]}" --target-dir "$scratch/j4" -p tolvane-bridge
cargo build --quiet -j4 "${u[@]}" --target-dir "$scratch/j4"
[[ "$(unity_files "$scratch/j4")" == 4 ]] || fail "-j4: the three free tokens were not used"
# With -j2 and another build script running beside tolvane's (it sleeps), no token is free: the
# second compiler starts once the other build script gives its token back.
mkdir -p "$scratch/sleeper/src" "$scratch/busy/src"
printf '[package]\nname = "sleeper"\nversion = "0.1.0"\nedition = "2018"\n' >"$scratch/sleeper/Cargo.toml"
echo 'fn main() { std::thread::sleep(std::time::Duration::from_secs(4)); }' >"$scratch/sleeper/build.rs"
touch "$scratch/sleeper/src/lib.rs" "$scratch/busy/src/lib.rs"
printf '[package]\nname = "busy"\nversion = "0.1.0"\nedition = "2018"\n\n[dependencies]\ntolvane = { path = "%s" }\nsleeper = { path = "%s" }\n\n[workspace]\n' \
  "$ROOT" "$scratch/sleeper" >"$scratch/busy/Cargo.toml"
cargo build --quiet -j2 --manifest-path "$scratch/busy/Cargo.toml" --target-dir "$scratch/busy-t"
[[ "$(unity_files "$scratch/busy-t")" == 2 ]] ||
  fail "-j2 with another job running: no second compiler waited for its token"

# A jobserver with no token to spare, as one that several cargos share: the second compiler
# takes the first one's token once it has ended, and the build ends.
script="$(find "$scratch/t1" -name build-script-build -path '*/build/tolvane-*' | head -n 1)"
mkfifo "$scratch/no-tokens"
mkdir -p "$scratch/no-tokens-out"
timeout 300 env CARGO_MANIFEST_DIR="$ROOT" OUT_DIR="$scratch/no-tokens-out" HOST=x86_64-unknown-linux-gnu \
  TARGET=x86_64-unknown-linux-gnu NUM_JOBS=2 CARGO_MAKEFLAGS="-j --jobserver-auth=fifo:$scratch/no-tokens" \
  "$script" >"$scratch/no-tokens.out" || fail "with no token to spare the build script did not end well"
[[ "$(find "$scratch/no-tokens-out" -name 'tolvane_unity*.cpp' | wc -l)" == 2 ]] ||
  fail "with no token to spare the core was not split in two"

echo "-- TOLVANE_PRETEND_RUSTC_VERSION"
t="$scratch/j4"
TOLVANE_PRETEND_RUSTC_VERSION="rustc 1.56.0 (09c42c458 2021-10-18)" cargo check "${u[@]}" \
  --target-dir "$t" 2>"$scratch/pretend.err"
grep -qF "TOLVANE_PRETEND_RUSTC_VERSION is set: tolvane answers as on \`rustc 1.56.0 (09c42c458 2021-10-18)\`" \
  "$scratch/pretend.err" || { cat "$scratch/pretend.err"; fail "no warning that a version is pretended"; }
out="$(TOLVANE_PRETEND_RUSTC_VERSION="rustc 1.56.0 (09c42c458 2021-10-18)" cargo run --quiet "${u[@]}" \
  --target-dir "$t" 2>/dev/null)"
[[ "$out" == "before 1.60; since(1.71): false" ]] || fail "the pretended version was not used: $out"
out="$(TOLVANE_PRETEND_RUSTC_VERSION="rustc 1.70.0 (90c541806 2023-05-31)" cargo run --quiet "${u[@]}" \
  --target-dir "$t" 2>/dev/null)"
[[ "$out" == "since 1.60; since(1.71): false" ]] || fail "a changed pretended version was not used: $out"
out="$(cargo run --quiet "${u[@]}" --target-dir "$t")"
[[ "$out" == "$now" ]] || fail "without the variable, the real version did not come back: $out"
if TOLVANE_PRETEND_RUSTC_VERSION="rustc one.two" cargo check --quiet "${u[@]}" --target-dir "$t" \
  2>"$scratch/bad.err"; then
  fail "an unreadable pretended version built"
fi
grep -qF 'tolvane cannot read TOLVANE_PRETEND_RUSTC_VERSION="rustc one.two"' "$scratch/bad.err" ||
  { cat "$scratch/bad.err"; fail "no message for an unreadable pretended version"; }
# As a user would try it: the error alone, no warning that the version is in effect first.
if TOLVANE_PRETEND_RUSTC_VERSION="1.56" cargo check --quiet "${u[@]}" --target-dir "$t" \
  2>"$scratch/bad.err"; then
  fail "an unreadable pretended version built"
fi
grep -qF 'tolvane cannot read TOLVANE_PRETEND_RUSTC_VERSION="1.56"' "$scratch/bad.err" ||
  { cat "$scratch/bad.err"; fail "no message for an unreadable pretended version"; }
if grep -F 'answers as on' "$scratch/bad.err"; then fail "a warning before the error"; fi

echo "-- the kept objects: a version switch compiles only what reads it; any other input, all"
# The C++ objects in target dir $1 and their times, the unit that reads the version apart.
objects() { find "$1" -path '*/build/tolvane-*/out/obj/tolvane_unity*.o' -printf '%f %T@\n' | sort; }
version_object() { find "$1" -path '*/build/tolvane-*/out/obj/tolvane_version_unit.o' -printf '%T@\n'; }
t="$scratch/kept"
cargo build --quiet "${u[@]}" --target-dir "$t"
before="$(objects "$t")"
version_before="$(version_object "$t")"
TOLVANE_PRETEND_RUSTC_VERSION="rustc 1.56.0 (09c42c458 2021-10-18)" cargo build --quiet "${u[@]}" \
  --target-dir "$t" 2>/dev/null
[[ "$(objects "$t")" == "$before" ]] || fail "a version switch compiled the unity files again"
[[ "$(version_object "$t")" != "$version_before" ]] || fail "a version switch kept the version's object"
# A header, a flag or a compiler that changes the code must reach it: each one here breaks the
# build, which a kept object would hide.
mkdir -p "$scratch/edited"
cp -r "$ROOT/Cargo.toml" "$ROOT/Cargo.lock" "$ROOT/sources.txt" "$ROOT/rust" "$ROOT/base" "$ROOT/src" \
  "$ROOT/capi" "$ROOT/README.md" "$scratch/edited/"
user_crate "$scratch/e" "$scratch/edited"
e=(--manifest-path "$scratch/e/Cargo.toml" --target-dir "$scratch/edited-t")
cargo build --quiet "${e[@]}"
echo '#error the edited header was read' >>"$scratch/edited/base/base.h"
if cargo build --quiet "${e[@]}" 2>"$scratch/edited.err"; then fail "an edited header did not rebuild"; fi
grep -qF 'the edited header was read' "$scratch/edited.err" || { cat "$scratch/edited.err"; fail "no error from the edited header"; }
sed -i '$d' "$scratch/edited/base/base.h"
cargo build --quiet "${e[@]}"
printf '#error the flag was read\n' >"$scratch/boom.h"
if CXXFLAGS="-include $scratch/boom.h" cargo build --quiet "${e[@]}" 2>"$scratch/flag.err"; then
  fail "a new CXXFLAGS did not rebuild"
fi
grep -qF 'the flag was read' "$scratch/flag.err" || { cat "$scratch/flag.err"; fail "no error from the flag"; }
# Where the compiler looks for headers: a <ctime> that only src/time.cpp includes, so only a
# stamp that holds CPATH compiles it again.
mkdir -p "$scratch/cpath"
printf '#error the include path was read\n' >"$scratch/cpath/ctime"
if CPATH="$scratch/cpath" cargo build --quiet "${e[@]}" 2>"$scratch/cpath.err"; then
  fail "a new CPATH did not rebuild"
fi
grep -qF 'the include path was read' "$scratch/cpath.err" || { cat "$scratch/cpath.err"; fail "no error from CPATH"; }
printf '#!/bin/sh\necho "#error the compiler was asked" >&2\nexit 1\n' >"$scratch/c++"
chmod +x "$scratch/c++"
if CXX="$scratch/c++" cargo build --quiet "${e[@]}" 2>"$scratch/cxx.err"; then fail "a new compiler did not rebuild"; fi
grep -qF 'the compiler was asked' "$scratch/cxx.err" || { cat "$scratch/cxx.err"; fail "the new compiler was not run"; }
# Target directories that share a folder of objects (as `tolvane check`'s ranges do): the second
# compiles only the unit that reads the version, and runs as its version says.
shared=(--target-dir "$scratch/shared1")
TOLVANE_CXX_CACHE="$scratch/objects" cargo build --quiet "${u[@]}" "${shared[@]}"
out="$(TOLVANE_CXX_CACHE="$scratch/objects" TOLVANE_PRETEND_RUSTC_VERSION="rustc 1.56.0 (09c42c458 2021-10-18)" \
  cargo run --quiet "${u[@]}" --target-dir "$scratch/shared2" 2>/dev/null)"
[[ "$out" == "before 1.60; since(1.71): false" ]] || fail "the shared objects gave another version: $out"
[[ -z "$(objects "$scratch/shared2")" && -n "$(version_object "$scratch/shared2")" ]] ||
  fail "a second target directory compiled more than the version's unit"

echo "-- TOLVANE_NO_MSRV_ALLOW"
# The expanded user crate, with and without the lint-allowing attribute on what is kept.
expanded() {
  RUSTC_BOOTSTRAP=1 cargo rustc --quiet "${u[@]}" --target-dir "$t" --bin u -- -Zunpretty=expanded
}
[[ "$(expanded | grep -c 'incompatible_msrv')" == 1 ]] || fail "no lint-allowing attribute by default"
[[ "$(TOLVANE_NO_MSRV_ALLOW=1 expanded | grep -c 'incompatible_msrv')" == 0 ]] ||
  fail "TOLVANE_NO_MSRV_ALLOW=1 kept the lint-allowing attribute"
if TOLVANE_NO_MSRV_ALLOW=yes cargo check --quiet "${u[@]}" --target-dir "$t" 2>"$scratch/msrv.err"; then
  fail "TOLVANE_NO_MSRV_ALLOW=yes built"
fi
grep -qF 'error: TOLVANE_NO_MSRV_ALLOW="yes" is not understood' "$scratch/msrv.err" ||
  { cat "$scratch/msrv.err"; fail "no message for TOLVANE_NO_MSRV_ALLOW=yes"; }

echo "-- RUSTC_WRAPPER switches rebuild nothing; a wrapper that changes the version is seen"
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/pass1"
printf '#!/bin/sh\n"$@"\n' >"$scratch/pass2"
# Answers for rustc as 1.70.0, wherever it is asked (cargo's -vV, the build script's --version).
cat >"$scratch/older" <<'EOF'
#!/bin/sh
case "$2" in
  -vV|--version) "$@" | sed -e 's/^rustc [0-9.]*/rustc 1.70.0/' -e 's/^release: .*/release: 1.70.0/' ;;
  *) exec "$@" ;;
esac
EOF
chmod +x "$scratch/pass1" "$scratch/pass2" "$scratch/older"
t="$scratch/wrap"
compiles=0
for w in "" "$scratch/pass1" "$scratch/pass2" ""; do
  RUSTC_WRAPPER="$w" cargo build "${u[@]}" --target-dir "$t" 2>"$scratch/wrap.err"
  compiles=$((compiles + $(grep -cE 'Compiling tolvane(-bridge)? v' "$scratch/wrap.err" || true)))
done
# Once each, tolvane and its bridge.
[[ $compiles == 2 ]] || fail "tolvane and its bridge were compiled $compiles times across wrapper switches"
out="$(RUSTC_WRAPPER="$scratch/older" cargo run --quiet "${u[@]}" --target-dir "$t")"
[[ "$out" == "since 1.60; since(1.71): false" ]] || fail "the wrapper's version was not seen: $out"
out="$(cargo run --quiet "${u[@]}" --target-dir "$t")"
[[ "$out" == "$now" ]] || fail "the real version did not come back after the wrapper: $out"

echo "-- a nightly republished with a new date is noticed"
real_rustc="$(rustc --print sysroot)/bin/rustc"
mkdir -p "$scratch/sysroot/lib/rustlib"
manifest="$scratch/sysroot/lib/rustlib/multirust-channel-manifest.toml"
printf 'manifest-version = "2"\ndate = "2026-05-20"\n' >"$manifest"
cat >"$scratch/nightly" <<EOF
#!/bin/sh
if [ "\$1" = "--version" ]; then echo "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)"; exit 0; fi
if [ "\$#" = 1 ] && [ "\$1" = "--print=sysroot" ]; then echo "$scratch/sysroot"; exit 0; fi
exec "$real_rustc" "\$@"
EOF
chmod +x "$scratch/nightly"
t="$scratch/nightly-target"
RUSTC="$scratch/nightly" cargo build --quiet "${u[@]}" --target-dir "$t"
inc() { find "$t" -path '*/build/tolvane-*/out/tolvane_host_version.inc' -exec cat {} +; }
inc | grep -qF '#define TOLVANE_NIGHTLY_DATE R"tolvane(2026-05-20)tolvane"' || fail "the nightly date was not read"
printf 'manifest-version = "2"\ndate = "2026-05-21"\n' >"$manifest"
RUSTC="$scratch/nightly" cargo build --quiet "${u[@]}" --target-dir "$t"
inc | grep -qF '#define TOLVANE_NIGHTLY_DATE R"tolvane(2026-05-21)tolvane"' ||
  fail "the republished nightly's date was not noticed"

echo "-- the packaged crates build from a registry and serve a crate that uses them"
# tolvane and its bridge, as a registry gets them, in a directory source that stands for it.
cargo package --offline --allow-dirty --no-verify --workspace --target-dir "$scratch/pkg" \
  2>"$scratch/pkg.err"
if grep -i 'warning' "$scratch/pkg.err" | grep -viE 'repository'; then
  fail "cargo package warns"
fi
mkdir -p "$scratch/registry"
for crate in "$scratch"/pkg/package/*.crate; do
  tar -xzf "$crate" -C "$scratch/registry"
  printf '{"files":{},"package":"%s"}' "$(sha256sum "$crate" | cut -d' ' -f1)" \
    >"$scratch/registry/$(basename "$crate" .crate)/.cargo-checksum.json"
done
registry=(--offline --config 'source.crates-io.replace-with="packaged"'
  --config "source.packaged.directory=\"$scratch/registry\"")
fresh="$scratch/registry/tolvane-0.1.0"
[[ -f "$fresh/Cargo.toml" && -f "$scratch/registry/tolvane-bridge-0.1.0/lib.rs" ]] ||
  fail "cargo package did not make tolvane 0.1.0 and tolvane-bridge 0.1.0"
cargo build --quiet "${registry[@]}" --manifest-path "$fresh/Cargo.toml" --target-dir "$scratch/fresh-t"
cargo run --quiet "${registry[@]}" --manifest-path "$fresh/Cargo.toml" --target-dir "$scratch/fresh-t" \
  --example demo | grep -qE '^tolvane sees: +1\.[0-9]+ stable$' || fail "the packaged demo does not run"
# As a user gets it: tolvane from the registry.
user_crate "$scratch/v" "$fresh"
sed -i 's|^tolvane = .*|tolvane = "0.1.0"|' "$scratch/v/Cargo.toml"
out="$(cargo run --quiet "${registry[@]}" --manifest-path "$scratch/v/Cargo.toml" --target-dir "$scratch/fresh-t")"
[[ "$out" == "$now" ]] || fail "a crate using the packaged copy printed: $out"
