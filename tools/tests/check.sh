# `tolvane check` through the real cargo on the fixture package fixtures/check (rust-version
# 1.56, six ranges): exactly the ranges that keep the broken branch fail, with their words, exit
# status 1, each error once with its ranges and a command that reproduces the run; --clippy
# finds the too-new std API in its range only, failing it only under `-D warnings`, and writes
# its configuration only when it changes; the fixed package passes both; a second run rebuilds
# nothing; a package without gates is one range; a target selection after `--` replaces
# `--all-targets`; a registry's dependency is built once for all ranges; gates reached through a
# re-export or a `#[path]` module count as plain ones; in a workspace each member is checked only
# in its own ranges; JSON; usage errors, a mistyped subcommand and a cargo that cannot run; the
# progress line on a terminal only.
# Usage: check.sh <tolvane> [<cargo-tolvane>]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cargo_tolvane="${2:-$(dirname "$tolvane")/cargo-tolvane}"
cargo_tolvane="$(cd "$(dirname "$cargo_tolvane")" && pwd)/$(basename "$cargo_tolvane")"
# The stable range that holds the running compiler is checked as it, whatever today's date.
running="$(rustc --version)"
as="${running%% (*}"
running_dir="${as#rustc }"
unset CARGO_TARGET_DIR TOLVANE_PRETEND_RUSTC_VERSION TOLVANE_NO_MSRV_ALLOW CLIPPY_CONF_DIR
cargo_args=(-- -j 2 --offline)
check() { (cd "$work/pkg" && "$tolvane" check "$@" "${cargo_args[@]}"); }
# The output with the scratch directory's name taken out.
same() {
  local name="$1" want="$2" got="$3"
  if ! diff -u <(printf '%s' "$want") <(sed "s#$work#WORK#g" "$got"); then fail "$name"; fi
}

rm -rf "$work/pkg"
cp -r "$here/fixtures/check" "$work/pkg"
sed -i "s#path = \"../../../..\"#path = \"$root\"#" "$work/pkg/Cargo.toml"

check >"$work/out" 2>"$work/err"
status=$?
[[ $status -eq 1 ]] || fail "check: exit status $status, expected 1: $(cat "$work/err")"
same "check: report" "stable 1.56 to 1.59 (as rustc 1.59.0): failed
    to see it: TOLVANE_PRETEND_RUSTC_VERSION='rustc 1.59.0 (000000000 2022-02-24)' cargo check --all-targets -p check --target-dir WORK/pkg/target/tolvane-check/1.59.0 -j 2 --offline
stable 1.60 to 1.64 (as rustc 1.64.0): ok
stable 1.65 on (as $as): ok
nightly from 2024-05-02, dev 1.65 on (as rustc 1.80.0-nightly of 2024-05-02): ok
dev 1.56 to 1.59 (as rustc 1.59.0-dev): failed
    to see it: TOLVANE_PRETEND_RUSTC_VERSION='rustc 1.59.0-dev' cargo check --all-targets -p check --target-dir WORK/pkg/target/tolvane-check/1.59.0-dev -j 2 --offline
dev 1.60 to 1.64 (as rustc 1.64.0-dev): ok
src/lib.rs:11:9: error[E0308]: mismatched types
    in stable 1.56 to 1.59 (as rustc 1.59.0), dev 1.56 to 1.59 (as rustc 1.59.0-dev)
tolvane check: 6 ranges, 2 failed
" "$work/out"
# Not a terminal: no progress line.
[[ ! -s "$work/err" ]] || fail "check: stderr not empty: $(cat "$work/err")"
# The command shown reproduces the range's run, the arguments after `--` included.
shown="$(grep -m1 '    to see it: ' "$work/out" | sed 's/^    to see it: //')"
(cd "$work/pkg" && eval "$shown") >"$work/seen" 2>&1
status=$?
[[ $status -eq 101 ]] && grep -qF 'error[E0308]: mismatched types' "$work/seen" ||
  fail "to see it: exit status $status: $(cat "$work/seen")"
# Only the registry's units are shared between ranges, each file once on disk; tolvane, its
# bridge and the package are each range's own (cargo links a unit's metadata into the unit's own
# incremental cache, which is no sharing).
[[ -z "$(find "$work/pkg/target/tolvane-check" -type f -path '*/deps/*' -name '*tolvane*' -printf '%i\n' |
  sort | uniq -d)" ]] || fail "a range's tolvane is shared"

# The second run is incremental: tolvane is not built again in any range.
touch "$work/stamp"
sleep 1
check --format json >"$work/json" 2>"$work/err"
status=$?
[[ $status -eq 1 ]] || fail "json: exit status $status, expected 1"
rebuilt="$(find "$work/pkg/target/tolvane-check" -newer "$work/stamp" -path '*/deps/*tolvane*' -name '*.so')"
[[ -z "$rebuilt" ]] || fail "second run rebuilt tolvane: $rebuilt"
[[ "$(find "$work/pkg/target/tolvane-check" -path '*/deps/*' -name 'libtolvane-*.so' | wc -l)" -eq 6 ]] ||
  fail "not one build of tolvane per range"
python3 - "$work/json" "$running" <<'PY' || fail "json: $(cat "$work/json")"
import json, sys
ranges = json.load(open(sys.argv[1]))
assert [(r["range"], r["rustc_version"], r["ok"]) for r in ranges] == [
    ("stable 1.56 to 1.59 (as rustc 1.59.0)", "rustc 1.59.0 (000000000 2022-02-24)", False),
    ("stable 1.60 to 1.64 (as rustc 1.64.0)", "rustc 1.64.0 (000000000 2022-09-22)", True),
    ("stable 1.65 on (as %s)" % sys.argv[2].split(" (")[0], sys.argv[2], True),
    ("nightly from 2024-05-02, dev 1.65 on (as rustc 1.80.0-nightly of 2024-05-02)",
     "rustc 1.80.0-nightly (000000000 2024-05-01)", True),
    ("dev 1.56 to 1.59 (as rustc 1.59.0-dev)", "rustc 1.59.0-dev", False),
    ("dev 1.60 to 1.64 (as rustc 1.64.0-dev)", "rustc 1.64.0-dev", True),
], ranges
for r in ranges:
    assert list(r) == ["range", "rustc_version", "ok", "errors", "warnings", "compiler",
                       "dependency_errors"], r
    assert r["compiler"] is None and r["dependency_errors"] == [], r
    assert r["warnings"] == [], r
    if r["ok"]:
        assert r["errors"] == [], r
    else:
        assert len(r["errors"]) == 1, r
        assert r["errors"][0].startswith("error[E0308]: mismatched types\n"), r
        assert "src/lib.rs:11:9" in r["errors"][0], r
PY

# --clippy: the std API newer than 1.65 in the range that keeps it, nothing elsewhere but the
# type error; each finding once with its ranges, errors first; a warning fails no range (as in
# cargo) unless `-D warnings` makes it an error; clippy's note on the two MSRVs is no finding,
# and the package is not written.
cp "$work/pkg/src/lib.rs" "$work/lib.rs.before"
printf 'too-many-arguments-threshold = 3\nmsrv = "1.56"\n' >"$work/pkg/clippy.toml"
check --clippy >"$work/out" 2>"$work/err"
status=$?
[[ $status -eq 1 ]] || fail "clippy: exit status $status, expected 1: $(cat "$work/err")"
same "clippy: report" "stable 1.56 to 1.59 (as rustc 1.59.0): failed
    to see it: TOLVANE_PRETEND_RUSTC_VERSION='rustc 1.59.0 (000000000 2022-02-24)' CLIPPY_CONF_DIR='WORK/pkg/target/tolvane-check/clippy-conf/clippy-1.59.0' TOLVANE_NO_MSRV_ALLOW='1' cargo clippy --all-targets -p check --target-dir WORK/pkg/target/tolvane-check/clippy-1.59.0 -j 2 --offline
stable 1.60 to 1.64 (as rustc 1.64.0): ok
stable 1.65 on (as $as): ok, 1 warning
nightly from 2024-05-02, dev 1.65 on (as rustc 1.80.0-nightly of 2024-05-02): ok
dev 1.56 to 1.59 (as rustc 1.59.0-dev): failed
    to see it: TOLVANE_PRETEND_RUSTC_VERSION='rustc 1.59.0-dev' CLIPPY_CONF_DIR='WORK/pkg/target/tolvane-check/clippy-conf/clippy-1.59.0-dev' TOLVANE_NO_MSRV_ALLOW='1' cargo clippy --all-targets -p check --target-dir WORK/pkg/target/tolvane-check/clippy-1.59.0-dev -j 2 --offline
dev 1.60 to 1.64 (as rustc 1.64.0-dev): ok
src/lib.rs:11:9: error[E0308]: mismatched types
    in stable 1.56 to 1.59 (as rustc 1.59.0), dev 1.56 to 1.59 (as rustc 1.59.0-dev)
src/lib.rs:31:7: warning[clippy::incompatible_msrv]: current MSRV (Minimum Supported Rust Version) is \`1.65.0\` but this item is stable since \`1.77.0\`
    in stable 1.65 on (as $as)
tolvane check --clippy: 6 ranges, 2 failed
" "$work/out"
cmp -s "$work/pkg/src/lib.rs" "$work/lib.rs.before" || fail "clippy: the sources changed"
conf="$work/pkg/target/tolvane-check/clippy-conf/clippy-$running_dir/clippy.toml"
[[ "$(cat "$conf")" == "$(printf 'msrv = "1.65.0"\ntoo-many-arguments-threshold = 3')" ]] ||
  fail "clippy: the copied configuration: $(cat "$conf")"
[[ "$(cat "$work/pkg/clippy.toml")" == "$(printf 'too-many-arguments-threshold = 3\nmsrv = "1.56"')" ]] ||
  fail "clippy: the package's clippy.toml was written"
# A second run with nothing changed writes no configuration and reruns no build script.
touch "$work/stamp"
sleep 1
check --clippy >/dev/null 2>&1
written="$(find "$work/pkg/target/tolvane-check" -newer "$work/stamp" \( -name clippy.toml -o -name output \))"
[[ -z "$written" ]] || fail "clippy: the second run wrote $written"
# With `-D warnings` the warning is an error, in its range only, and JSON tells the two apart.
(cd "$work/pkg" && "$tolvane" check --clippy --format json "${cargo_args[@]}" -- -D warnings) \
  >"$work/json" 2>"$work/err"
[[ $? -eq 1 ]] || fail "clippy -D warnings: exit status not 1"
check --clippy --format json >"$work/json2" 2>"$work/err"
python3 - "$work/json" "$work/json2" <<'PY' || fail "clippy json: $(cat "$work/json" "$work/json2")"
import json, sys
denied, plain = (json.load(open(f)) for f in sys.argv[1:])
assert [r["ok"] for r in denied] == [False, True, False, True, False, True], denied
assert "incompatible_msrv" in denied[2]["errors"][0] and denied[2]["warnings"] == [], denied
assert [r["ok"] for r in plain] == [False, True, True, True, False, True], plain
assert plain[2]["errors"] == [] and "incompatible_msrv" in plain[2]["warnings"][0], plain
PY

# Fixed: both pass.
sed -i 's/"b - a"/b - a/; s/v.first_chunk().copied()/v.get(..2).map(|s| [s[0], s[1]])/' \
  "$work/pkg/src/lib.rs"
check >"$work/out" 2>"$work/err"
status=$?
[[ $status -eq 0 ]] || fail "fixed: exit status $status: $(cat "$work/out" "$work/err")"
[[ "$(tail -n 1 "$work/out")" == "tolvane check: 6 ranges, 0 failed" ]] || fail "fixed: $(cat "$work/out")"
check --clippy >"$work/out" 2>"$work/err"
status=$?
[[ $status -eq 0 ]] || fail "fixed, clippy: exit status $status: $(cat "$work/out" "$work/err")"
# The package's own clippy settings stay in force: with three arguments at most, a function of
# four is a finding in every range.
printf 'pub fn four(_: u8, _: u8, _: u8, _: u8) {}\n' >>"$work/pkg/src/lib.rs"
check --clippy --format json >"$work/json" 2>"$work/err"
[[ $? -eq 0 ]] || fail "clippy settings: exit status not 0"
python3 - "$work/json" <<'PY' || fail "clippy: the package's settings: $(cat "$work/json")"
import json, sys
for r in json.load(open(sys.argv[1])):
    assert len(r["warnings"]) == 1 and "too_many_arguments" in r["warnings"][0], r
PY
rm "$work/pkg/clippy.toml"

# A package without gates: one range.
mkdir -p "$work/plain/src"
printf '[package]\nname = "plain"\nversion = "0.1.0"\nedition = "2021"\n[dependencies]\ntolvane = { path = "%s" }\n[workspace]\n' \
  "$root" >"$work/plain/Cargo.toml"
echo 'pub fn f() {}' >"$work/plain/src/lib.rs"
"$tolvane" check --manifest-path "$work/plain/Cargo.toml" "${cargo_args[@]}" >"$work/out" 2>"$work/err"
status=$?
[[ $status -eq 0 ]] || fail "plain: exit status $status: $(cat "$work/err")"
same "plain: report" "stable 1.56 on (as $as): ok
tolvane check: 1 range, 0 failed
" "$work/out"
# The same as cargo's external subcommand.
mkdir -p "$work/bin"
ln -s "$cargo_tolvane" "$work/bin/cargo-tolvane"
(cd "$work/plain" && PATH="$work/bin:$PATH" cargo tolvane check "${cargo_args[@]}") >"$work/out2" 2>"$work/err"
cmp -s "$work/out" "$work/out2" || fail "cargo tolvane check: $(cat "$work/out2" "$work/err")"
# A target selection after `--` takes the place of `--all-targets`: a broken test fails the
# range, and `--lib` leaves it out.
mkdir -p "$work/plain/tests"
printf '#[test]\nfn t() {\n    let _: u8 = "x";\n}\n' >"$work/plain/tests/broken.rs"
for case in "1|" "0|--lib"; do
  want="${case%%|*}"
  # shellcheck disable=SC2086
  "$tolvane" check --manifest-path "$work/plain/Cargo.toml" "${cargo_args[@]}" ${case#*|} \
    >"$work/out" 2>"$work/err"
  status=$?
  [[ $status -eq $want ]] || fail "targets ${case#*|}: exit status $status: $(cat "$work/out")"
done
rm -r "$work/plain/tests"

# Gates the audit finds through the package's own re-export of tolvane and in a `#[path]` module
# outside the package's directory make the same ranges as the same gates written plainly.
mkdir -p "$work/direct/src" "$work/reached/src" "$work/shared"
for p in direct reached; do
  printf '[package]\nname = "%s"\nversion = "0.1.0"\nedition = "2021"\n[dependencies]\ntolvane = { path = "%s" }\n[workspace]\n' \
    "$p" "$root" >"$work/$p/Cargo.toml"
done
printf '#[tolvane::since(1.60)]\npub fn f() {}\n#[tolvane::before(1.70)]\npub fn g() {}\n' \
  >"$work/direct/src/lib.rs"
printf '#[doc(hidden)]\npub use tolvane as __tv;\n#[path = "../../shared/extra.rs"]\npub mod extra;\n#[crate::__tv::since(1.60)]\npub fn f() {}\n' \
  >"$work/reached/src/lib.rs"
printf '#[tolvane::before(1.70)]\npub fn g() {}\n' >"$work/shared/extra.rs"
for p in direct reached; do
  "$tolvane" check --manifest-path "$work/$p/Cargo.toml" "${cargo_args[@]}" >"$work/$p.out" \
    2>"$work/err" || fail "$p: exit status $?: $(cat "$work/err")"
done
grep -q '^stable 1.60 to 1.69 ' "$work/direct.out" || fail "direct: $(cat "$work/direct.out")"
cmp -s "$work/direct.out" "$work/reached.out" ||
  fail "reached: $(diff "$work/direct.out" "$work/reached.out")"

# A dependency from a registry (Debian's packaged crate sources, offline) is built once: the
# second range's directory holds the first one's files of it, linked, and its own tolvane.
registry=/usr/share/cargo/registry
if compgen -G "$registry/itoa-*" >/dev/null; then
  mkdir -p "$work/deps/src" "$work/deps/.cargo"
  printf '[source.crates-io]\nreplace-with = "debian"\n[source.debian]\ndirectory = "%s"\n' \
    "$registry" >"$work/deps/.cargo/config.toml"
  printf '[package]\nname = "deps"\nversion = "0.1.0"\nedition = "2021"\n[dependencies]\nitoa = "1"\ntolvane = { path = "%s" }\n[workspace]\n' \
    "$root" >"$work/deps/Cargo.toml"
  printf '#[tolvane::since(1.60)]\npub fn f() -> String {\n    itoa::Buffer::new().format(60).to_owned()\n}\n' \
    >"$work/deps/src/lib.rs"
  (cd "$work/deps" && "$tolvane" check "${cargo_args[@]}") >"$work/out" 2>"$work/err" ||
    fail "registry: exit status $?: $(cat "$work/out" "$work/err")"
  # The ranges' own, beside the folder of the C++ core's objects they share.
  dirs=("$work/deps/target/tolvane-check"/1.*)
  [[ ${#dirs[@]} -eq 2 ]] || fail "registry: ranges: ${dirs[*]}"
  for d in "${dirs[@]}"; do
    [[ "$(find "$d/debug/deps" -name 'libitoa-*.rmeta' -links 2 | wc -l)" -eq 1 ]] ||
      fail "registry: itoa not shared in $d: $(ls -l "$d/debug/deps")"
    [[ "$(find "$d/debug/deps" -name 'libtolvane-*.so' -links 1 | wc -l)" -eq 1 ]] ||
      fail "registry: tolvane not its own in $d"
  done
elif [[ "${CI:-}" == true ]]; then
  fail "Debian's crate sources are needed for the registry case (apt-get install librust-itoa-dev)"
fi

# A workspace: each member only in the ranges of compilers it supports, and -p picks members.
mkdir -p "$work/ws/one/src" "$work/ws/two/src"
printf '[workspace]\nmembers = ["one", "two"]\nresolver = "2"\n' >"$work/ws/Cargo.toml"
for m in one:1.56 two:1.70; do
  printf '[package]\nname = "%s"\nversion = "0.1.0"\nedition = "2021"\nrust-version = "%s"\n[dependencies]\ntolvane = { path = "%s" }\n' \
    "${m%:*}" "${m#*:}" "$root" >"$work/ws/${m%:*}/Cargo.toml"
done
printf '#[tolvane::since(1.60)]\npub fn f() {}\n' >"$work/ws/one/src/lib.rs"
printf '#[tolvane::before(1.75)]\npub fn g() -> u32 {\n    "not a number"\n}\n' >"$work/ws/two/src/lib.rs"
(cd "$work/ws" && "$tolvane" check "${cargo_args[@]}") >"$work/out" 2>"$work/err"
status=$?
[[ $status -eq 1 ]] || fail "workspace: exit status $status: $(cat "$work/err")"
same "workspace: report" "stable 1.56 to 1.59 (as rustc 1.59.0): ok
stable 1.60 to 1.69 (as rustc 1.69.0): ok
stable 1.70 to 1.74 (as rustc 1.74.0): failed
    to see it: TOLVANE_PRETEND_RUSTC_VERSION='rustc 1.74.0 (000000000 2023-11-16)' cargo check --all-targets -p one -p two --target-dir WORK/ws/target/tolvane-check/1.74.0 -j 2 --offline
stable 1.75 on (as $as): ok
two/src/lib.rs:3:5: error[E0308]: mismatched types
    in stable 1.70 to 1.74 (as rustc 1.74.0)
tolvane check: 4 ranges, 1 failed
" "$work/out"
(cd "$work/ws" && "$tolvane" check -p one "${cargo_args[@]}") >"$work/out" 2>"$work/err"
status=$?
[[ $status -eq 0 ]] || fail "workspace -p one: exit status $status: $(cat "$work/err")"
same "workspace -p one: report" "stable 1.56 to 1.59 (as rustc 1.59.0): ok
stable 1.60 on (as $as): ok
tolvane check: 2 ranges, 0 failed
" "$work/out"

# Usage errors and a cargo that cannot run: exit status 2.
while IFS='|' read -r name args message; do
  # shellcheck disable=SC2086
  (cd "$work/pkg" && "$tolvane" check $args) >"$work/out" 2>"$work/err"
  status=$?
  [[ $status -eq 2 ]] || fail "$name: exit status $status, expected 2"
  grep -qF -- "$message" "$work/err" || fail "$name: $(cat "$work/err")"
done <<'CASES'
unknown package|-p nope|error: package `nope` is not a member of the workspace
no manifest|--manifest-path /nonexistent/Cargo.toml|error: `cargo metadata` failed
format|--format xml|--format: xml not in {human,json}
CASES
# A mistyped subcommand: the subcommands named, and the one meant.
"$tolvane" audti >"$work/out" 2>"$work/err"
[[ $? -eq 2 ]] || fail "audti: exit status not 2"
[[ "$(cat "$work/err")" == "error: \`audti\` is not a subcommand of tolvane; did you mean \`audit\`?
The subcommands: eval, audit, check (see tolvane --help)" ]] || fail "audti: $(cat "$work/err")"
(cd "$work/pkg" && CARGO=/nonexistent/cargo "$tolvane" check) >"$work/out" 2>"$work/err"
[[ $? -eq 2 ]] || fail "no cargo: exit status not 2"
grep -qF 'error: cannot run `/nonexistent/cargo`' "$work/err" || fail "no cargo: $(cat "$work/err")"

# Cargo failing without a diagnostic is not a finding: exit status 2, cargo's error shown.
(cd "$work/pkg" && "$tolvane" check -- --no-such-flag) >"$work/out" 2>"$work/err"
[[ $? -eq 2 ]] || fail "cargo fails: exit status not 2"
grep -qF "    error: unexpected argument '--no-such-flag' found" "$work/out" ||
  fail "cargo fails: $(cat "$work/out")"
"$tolvane" check --help | grep -qF 'tolvane check: 4 ranges, 2 failed' || fail "--help: no example"

# On a terminal, the progress line: ranges done of all, and the one running.
if command -v script >/dev/null; then
  script -qec "cd '$work/pkg' && '$tolvane' check -- -j 2 --offline >/dev/null" /dev/null >"$work/tty"
  grep -qF 'tolvane check: 0 of 6 ranges done; checking stable 1.56 to 1.59 (as rustc 1.59.0)' \
    "$work/tty" || fail "no progress line on a terminal: $(cat -v "$work/tty")"
elif [[ "${CI:-}" == true ]]; then
  fail "script(1) is needed for the terminal case"
fi

# --rustc and --toolchains: the range that holds Debian's rustc 1.63 runs on it, with the cargo
# beside it and `--locked`, and the others pretend. Its `since(1.60)` branch needs 1.63's
# `std::array::from_fn` and passes; a `since(1.60)` branch with what only 1.64 or 1.65 have passes
# when pretending (today's compiler has it) and fails on the real 1.63, in that range only. A
# dependency the old compiler cannot build (its code, or its rust-version) is reported as the
# dependency's failure, not as the package's findings; a Cargo.lock of a format the old cargo
# cannot read is read through a mirror of the workspace, the lock left as it was.
if [[ "$(/usr/bin/rustc --version 2>/dev/null)" == "rustc 1.63."* && -x /usr/bin/cargo ]]; then
  old="$work/toolchains"
  rm -rf "$old" "$work/newer"
  cp -r "$here/fixtures/toolchains" "$old"
  sed -i "s#path = \"../../../..\"#path = \"$root\"#" "$old/Cargo.toml"
  real() { (cd "$old" && "$tolvane" check "$@" "${cargo_args[@]}"); }
  real --rustc /usr/bin/rustc >"$work/out" 2>"$work/err"
  status=$?
  [[ $status -eq 0 ]] || fail "rustc 1.63: exit status $status: $(cat "$work/out" "$work/err")"
  same "rustc 1.63: report" "stable 1.56 to 1.59 (as rustc 1.59.0): ok
stable 1.60 to 1.64 (on rustc 1.63.0, /usr/bin/rustc): ok
stable 1.65 on (on $as): ok
tolvane check: 3 ranges, 0 failed
" "$work/out"
  # 1.63's range in a target directory of its own; the running compiler's range in its usual one
  # (beside them the C++ core's objects that every range shares).
  [[ "$(ls "$old/target/tolvane-check" | tr '\n' ' ')" == "1.59.0 1.64.0-on-1.63.0 $running_dir cxx-objects " ]] ||
    fail "rustc 1.63: target directories $(ls "$old/target/tolvane-check")"
  cp "$old/src/lib.rs" "$work/toolchains.rs"
  while IFS='|' read -r name code message; do
    cp "$work/toolchains.rs" "$old/src/lib.rs"
    printf '#[tolvane::since(1.60)]\n%s\n' "$code" >>"$old/src/lib.rs"
    real >"$work/out" 2>"$work/err" || fail "$name, pretended: exit status $?: $(cat "$work/out")"
    real --rustc /usr/bin/rustc >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 1 ]] || fail "$name: exit status $status, expected 1: $(cat "$work/out" "$work/err")"
    grep -qxF "stable 1.60 to 1.64 (on rustc 1.63.0, /usr/bin/rustc): failed" "$work/out" &&
      grep -qF "error[$message" "$work/out" &&
      grep -qxF "    in stable 1.60 to 1.64 (on rustc 1.63.0, /usr/bin/rustc)" "$work/out" &&
      grep -qxF "    to see it: RUSTC='/usr/bin/rustc' /usr/bin/cargo check --all-targets -p toolchains --target-dir $old/target/tolvane-check/1.64.0-on-1.63.0 -j 2 --offline --locked" "$work/out" &&
      [[ "$(grep -c ': ok$' "$work/out")" -eq 2 ]] || fail "$name: $(cat "$work/out")"
  done <<'CASES'
let-else of 1.65|pub fn second(v: &[u8]) -> u8 { let [_, x, ..] = v else { return 0 }; *x }|E0658]: `let...else` statements are unstable
std::ffi::c_char of 1.64|pub type Char = std::ffi::c_char;|E0412]: cannot find type `c_char` in module `std::ffi`
CASES
  cp "$work/toolchains.rs" "$old/src/lib.rs"
  # A dependency from outside the workspace that 1.63 cannot build.
  mkdir -p "$work/newer/src"
  printf '[package]\nname = "newer"\nversion = "0.1.0"\nedition = "2021"\n' >"$work/newer/Cargo.toml"
  sed -i 's#^\[dependencies\]#&\nnewer = { path = "../newer" }#' "$old/Cargo.toml"
  while IFS='|' read -r name manifest_line code message; do
    printf '%b' "$manifest_line" >>"$work/newer/Cargo.toml"
    printf '%s\n' "$code" >"$work/newer/src/lib.rs"
    rm -f "$old/Cargo.lock"
    real --rustc /usr/bin/rustc --format json >"$work/json" 2>"$work/err"
    status=$?
    [[ $status -eq 1 ]] || fail "$name: exit status $status, expected 1: $(cat "$work/json" "$work/err")"
    python3 - "$work/json" "$message" <<'PY' || fail "$name: $(cat "$work/json")"
import json, sys
ranges = json.load(open(sys.argv[1]))
assert [r["ok"] for r in ranges] == [True, False, True], ranges
for r in ranges:
    assert list(r) == ["range", "rustc_version", "ok", "errors", "warnings", "compiler",
                       "dependency_errors"], r
    assert r["errors"] == [], r
real = ranges[1]
assert real["range"] == "stable 1.60 to 1.64 (as rustc 1.64.0)", real
assert real["compiler"] == {"rustc": "/usr/bin/rustc", "cargo": "/usr/bin/cargo",
                            "rustc_version": "rustc 1.63.0"}, real
assert len(real["dependency_errors"]) == 1 and sys.argv[2] in real["dependency_errors"][0], real
assert ranges[0]["compiler"] is None and ranges[0]["dependency_errors"] == [], ranges
assert ranges[2]["compiler"]["rustc"] == "rustc", ranges
PY
    real --rustc /usr/bin/rustc >"$work/out" 2>"$work/err"
    grep -qF "    a dependency fails: newer 0.1.0: " "$work/out" &&
      ! grep -q '^[^ ].*: error' "$work/out" || fail "$name: $(cat "$work/out")"
  done <<'CASES'
its code|| pub fn f(v: &[u8]) -> u8 { let Some(x) = v.first() else { return 0 }; *x }|`let...else` statements are unstable
its rust-version|rust-version = "1.70"\n|pub fn f() {}|cannot be built because it requires rustc 1.70
CASES
  # A lock file of version 4, which cargo 1.65 cannot read: the range reads the workspace through
  # a mirror with a lock of version 3, its path dependency outside the workspace found through
  # the same relative path, and the workspace's lock stays as it was.
  printf 'pub fn f() {}\n' >"$work/newer/src/lib.rs"
  sed -i '/^rust-version/d' "$work/newer/Cargo.toml"
  rm -f "$old/Cargo.lock"
  real >/dev/null 2>&1
  sed -i 's/^version = 3$/version = 4/' "$old/Cargo.lock"
  cp "$old/Cargo.lock" "$work/lock.before"
  printf '#[tolvane::since(1.60)]\npub fn second(v: &[u8]) -> u8 { let [_, x, ..] = v else { return 0 }; *x }\n' \
    >>"$old/src/lib.rs"
  real --rustc /usr/bin/rustc >"$work/out" 2>"$work/err"
  status=$?
  [[ $status -eq 1 ]] || fail "lock version 4: exit status $status: $(cat "$work/out" "$work/err")"
  grep -qxF "stable 1.60 to 1.64 (on rustc 1.63.0, /usr/bin/rustc): failed" "$work/out" &&
    grep -qF "src/lib.rs:30:33: error[E0658]: \`let...else\` statements are unstable" "$work/out" &&
    grep -qF -- "--manifest-path $old/target/tolvane-check/1.64.0-on-1.63.0/workspace/" "$work/out" ||
    fail "lock version 4: $(cat "$work/out")"
  cmp -s "$old/Cargo.lock" "$work/lock.before" || fail "lock version 4: Cargo.lock was written"
  cp "$work/toolchains.rs" "$old/src/lib.rs"
  sed -i '/^newer = /d' "$old/Cargo.toml"
  rm -f "$old/Cargo.lock"
  # --toolchains adds rustup's: each range it checks on one lies in it, and 1.63 keeps its range.
  real --toolchains --rustc /usr/bin/rustc --format json >"$work/json" 2>"$work/err"
  status=$?
  [[ $status -eq 0 ]] || fail "--toolchains: exit status $status: $(cat "$work/json" "$work/err")"
  python3 - "$work/json" "$running" <<'PY' || fail "--toolchains: $(cat "$work/json")"
import json, sys
ranges = json.load(open(sys.argv[1]))
assert ranges[1]["compiler"]["rustc"] == "/usr/bin/rustc", ranges
# The range checked as the running compiler runs on it, or on a toolchain of the same version.
assert ranges[2]["compiler"]["rustc_version"] == sys.argv[2], ranges
for r in ranges:
    if r["compiler"] is not None and r["compiler"]["rustc"] not in ("/usr/bin/rustc", "rustc"):
        assert "/toolchains/" in r["compiler"]["rustc"], r
PY
  # --clippy takes no real compiler.
  real --clippy --rustc /usr/bin/rustc >"$work/out" 2>"$work/err"
  [[ $? -eq 2 ]] && grep -qF -- "--clippy" "$work/err" || fail "--clippy --rustc: $(cat "$work/err")"
elif [[ "${CI:-}" == true ]]; then
  fail "Debian's rustc 1.63 and cargo are needed for --rustc (tests/setup installs them)"
fi

exit $failed
