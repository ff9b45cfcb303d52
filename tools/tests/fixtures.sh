# `tolvane audit` on the fixture packages: each fixtures/<package>/expected.json must be exactly
# what `--format json` prints, and expected.txt (where present) what the human format prints;
# the exit status is 1 when an error is expected, else 0, and 1 under `-D warnings` when anything
# is. Then files that cannot be read or lexed, the choice of packages, SARIF, the usage and
# cargo failures, and cargo's external subcommand.
# Usage: fixtures.sh <tolvane> [<cargo-tolvane>]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cargo_tolvane="${2:-$(dirname "$tolvane")/cargo-tolvane}"
# The date messages show the fallback date rather than today's.
export CARGO_PKG_NAME=tolvane-tests

for dir in "$here"/fixtures/*/; do
  name="$(basename "$dir")"
  [[ -f "$dir/expected.json" ]] || continue
  "$tolvane" audit --manifest-path "$dir/Cargo.toml" --format json >"$work/$name.json"
  status=$?
  if ! diff -u "$dir/expected.json" "$work/$name.json"; then fail "$name: json output"; fi
  want=0
  grep -qE '"(malformed|unreadable)"' "$dir/expected.json" && want=1
  [[ $status -eq $want ]] || fail "$name: exit status $status, expected $want"
  # Under -D warnings every finding is an error, shown and counted as one, and the JSON says so.
  "$tolvane" audit --manifest-path "$dir/Cargo.toml" -D warnings >"$work/$name.deny.out" \
    2>"$work/$name.deny.err"
  status=$?
  count="$(grep -c '"finding"' "$dir/expected.json")"
  [[ $count -gt 0 ]] && want=1
  [[ $status -eq $want ]] || fail "$name: -D warnings: exit status $status, expected $want"
  [[ -s "$work/$name.deny.out" ]] && fail "$name: human output on stdout"
  grep -q '^warning' "$work/$name.deny.err" && fail "$name: -D warnings still shows warnings"
  [[ "$(grep -c '^error' "$work/$name.deny.err")" -eq $count ]] ||
    fail "$name: -D warnings: not $count errors shown"
  grep -qE "^tolvane audit: [0-9]+ files?, 0 warnings, $count errors?\$" "$work/$name.deny.err" ||
    fail "$name: -D warnings: summary $(tail -1 "$work/$name.deny.err")"
  "$tolvane" audit --manifest-path "$dir/Cargo.toml" -D warnings --format json 2>/dev/null |
    grep -q '"level": "warning"' && fail "$name: -D warnings: JSON level warning"
  if [[ -f "$dir/expected.txt" ]]; then
    # From inside the package, without --manifest-path; people's messages go to stderr.
    (cd "$dir" && "$tolvane" audit) >"$work/$name.stdout" 2>"$work/$name.txt"
    if ! diff -u "$dir/expected.txt" "$work/$name.txt"; then fail "$name: human output"; fi
    [[ -s "$work/$name.stdout" ]] && fail "$name: human output on stdout"
  fi
done

# The walk leaves out the build directory and hidden directories, and the findings stay the
# same.
cp -r "$here/fixtures/gates" "$work/gates"
mkdir -p "$work/gates/target/debug/build/out" "$work/gates/.hidden"
echo '#[tolvane::since(1.0)] fn generated() {}' >"$work/gates/target/debug/build/out/gen.rs"
echo '#[tolvane::since(1.0)] fn hidden() {}' >"$work/gates/.hidden/x.rs"
(cd "$work/gates" && env -u CARGO_TARGET_DIR "$tolvane" audit --format json) \
  >"$work/walk.json" 2>"$work/walk.err"
if ! diff -u "$here/fixtures/gates/expected.json" "$work/walk.json"; then fail "walk: findings"; fi

# A file that cannot be read or lexed is an error that names it, and the run fails.
while IFS='|' read -r name content message; do
  rm -f "$work/gates/src/"*.broken.rs
  printf "$content" >"$work/gates/src/$name.broken.rs"
  [[ "$name" == unreadable ]] && chmod 000 "$work/gates/src/$name.broken.rs"
  (cd "$work/gates" && "$tolvane" audit) >"$work/out" 2>&1
  status=$?
  [[ $status -eq 1 ]] || fail "$name: exit status $status, expected 1"
  grep -qF "error: cannot audit src/$name.broken.rs: $message" "$work/out" ||
    fail "$name: no error naming the file: $(grep -v '^ ' "$work/out" | head -5)"
done <<'CASES'
string|fn f() { "unterminated }\n|unterminated double quote string
comment|fn f() {} /* unterminated\n|unterminated block comment
utf8|fn f() {}\n// \377\n|stream did not contain valid UTF-8
CASES
if [[ "$(id -u)" != 0 ]]; then
  printf 'fn f() {}\n' >"$work/gates/src/unreadable.broken.rs"
  chmod 000 "$work/gates/src/unreadable.broken.rs"
  (cd "$work/gates" && "$tolvane" audit) >"$work/out" 2>&1
  [[ $? -eq 1 ]] || fail "unreadable: exit status not 1"
  grep -qF "error: cannot audit src/unreadable.broken.rs: Permission denied" "$work/out" ||
    fail "unreadable: $(cat "$work/out")"
fi
rm -f "$work/gates/src/"*.broken.rs
# Nor is what is no regular file, among the files or brought in by `#[path]`: never opened to
# wait for a writer, never read without end.
while IFS='|' read -r name setup shown; do
  (cd "$work/gates/src" && eval "$setup")
  (cd "$work/gates" && timeout 20 "$tolvane" audit) >"$work/out" 2>&1
  status=$?
  [[ $status -eq 1 ]] || fail "$name: exit status $status, expected 1"
  grep -qxF "error: cannot audit $shown: not a regular file" "$work/out" ||
    fail "$name: no error naming the file: $(grep -v '^ ' "$work/out" | head -5)"
  rm -f "$work/gates/src/"*.special.rs
  cp "$here/fixtures/gates/src/lib.rs" "$work/gates/src/lib.rs"
done <<'CASES'
fifo|mkfifo fifo.special.rs|src/fifo.special.rs
device|ln -s /dev/zero zero.special.rs|src/zero.special.rs
path|printf '#[path = "/dev/zero"]\nmod zero;\n' >>lib.rs|/dev/zero
CASES

# Memory follows the uses of the plug-in, not the size of a file: 20 MB of `0,` (10 million
# tokens) audit within 1 GB of address space, and a limit too small for them ends in a clean
# error naming the file, not an abort. Address-space limits and AddressSanitizer do not mix.
if [[ -z "${ASAN_OPTIONS:-}" ]]; then
  mkdir -p "$work/big/src"
  printf '[package]\nname = "big"\nversion = "0.1.0"\n[workspace]\n' >"$work/big/Cargo.toml"
  head -c 20000000 /dev/zero | tr '\0' '0' | sed 's/00/0,/g' >"$work/big/src/lib.rs"
  cargo metadata --no-deps --format-version 1 --offline --manifest-path "$work/big/Cargo.toml" \
    >"$work/big/metadata.json"
  printf '#!/bin/sh\ncat "%s"\n' "$work/big/metadata.json" >"$work/big/cargo"
  chmod +x "$work/big/cargo"
  # Also when the file names the crate, so that its imports and re-exports are read first.
  for first in '' 'use tolvane::since;'; do
    [[ -n "$first" ]] && sed -i "1s/^/$first\n/" "$work/big/src/lib.rs"
    while IFS='|' read -r limit want message; do
      (ulimit -v "$limit" && cd "$work/big" && CARGO="$work/big/cargo" "$tolvane" audit) \
        >"$work/out" 2>&1
      status=$?
      [[ $status -eq $want ]] ||
        fail "20 MB ($first) under $limit kB: exit status $status, expected $want"
      grep -qF "$message" "$work/out" || fail "20 MB ($first) under $limit kB: $(head -3 "$work/out")"
    done <<'CASES'
1000000|0|tolvane audit: 1 file, 0 warnings, 0 errors
200000|1|error: cannot audit src/lib.rs: out of memory
CASES
  done
fi

# Which packages: -p picks members; the manifest of a member is that member alone, the root's
# the whole workspace.
ws="$here/fixtures/workspace"
files_of() { "$tolvane" audit "$@" --format json | grep -o '"file": "[^"]*"' | sort -u | tr '\n' ' '; }
while IFS='|' read -r args expected; do
  # shellcheck disable=SC2086
  got="$(files_of $args)"
  [[ "$got" == "$expected" ]] || fail "audit $args: files $got, expected $expected"
done <<CASES
--manifest-path $ws/Cargo.toml|"file": "a/src/lib.rs" "file": "b/src/lib.rs" 
--manifest-path $ws/b/Cargo.toml|"file": "b/src/lib.rs" 
--manifest-path $ws/Cargo.toml -p a|"file": "a/src/lib.rs" 
--manifest-path $ws/b/Cargo.toml -p a -p b|"file": "a/src/lib.rs" "file": "b/src/lib.rs" 
--manifest-path $here/fixtures/shared/Cargo.toml -p b|"file": "shared/common.rs" 
CASES

# SARIF 2.1.0: one result per finding, with its rule, level and place.
"$tolvane" audit --manifest-path "$here/fixtures/gates/Cargo.toml" --format sarif >"$work/sarif"
python3 - "$work/sarif" "$here/fixtures/gates/expected.json" <<'PY' || fail "sarif"
import json, sys
log = json.load(open(sys.argv[1]))
expected = json.load(open(sys.argv[2]))
assert log["version"] == "2.1.0" and "sarif-2.1.0" in log["$schema"], log.get("version")
run = log["runs"][0]
assert run["tool"]["driver"]["name"] == "tolvane"
rules = [r["id"] for r in run["tool"]["driver"]["rules"]]
assert run["columnKind"] == "unicodeCodePoints"
assert run["originalUriBaseIds"]["%SRCROOT%"]["uri"].startswith("file:///")
got = []
for r in run["results"]:
    assert rules[r["ruleIndex"]] == r["ruleId"]
    assert r["level"] == ("error" if r["ruleId"] == "malformed" else "warning")
    assert r["level"] == expected[len(got)]["level"]
    loc = r["locations"][0]["physicalLocation"]
    assert loc["artifactLocation"]["uriBaseId"] == "%SRCROOT%"
    reg = loc["region"]
    got.append((loc["artifactLocation"]["uri"], reg["startLine"], reg["startColumn"],
                reg["endLine"], reg["endColumn"], r["ruleId"], r["message"]["text"]))
want = [(f["file"], f["line"], f["column"], f["end_line"], f["end_column"], f["finding"],
         f["message"]) for f in expected]
assert got == want, (got[:3], want[:3])
PY

expect_status() {
  local want="$1"
  shift
  "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [[ $status -eq $want ]] || fail "$* exited $status, expected $want: $(cat "$work/err")"
}
expect_status 2 "$tolvane" audit --format xml --manifest-path "$here/fixtures/clean/Cargo.toml"
expect_status 2 "$tolvane" audit --manifest-path "$work/missing/Cargo.toml"
expect_status 2 env CARGO="$work/no-such-cargo" "$tolvane" audit \
  --manifest-path "$here/fixtures/clean/Cargo.toml"
expect_status 2 "$tolvane" audit --no-such-option
expect_status 2 "$tolvane"
expect_status 0 "$tolvane" audit --help
expect_status 2 "$tolvane" audit --manifest-path "$here/fixtures/workspace/Cargo.toml" -p nope
expect_status 2 "$tolvane" audit --manifest-path "$here/fixtures/clean/Cargo.toml" -D nonsense
expect_status 2 "$tolvane" audit --manifest-path "$here/fixtures/clean/Cargo.toml" --dry-run
expect_status 0 "$tolvane" audit --manifest-path "$here/fixtures/clean/Cargo.toml" -D warnings

# --version, and an example for each command in its --help.
[[ "$("$tolvane" --version)" =~ ^tolvane\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version"
for cmd in "" eval audit; do
  # shellcheck disable=SC2086
  "$tolvane" $cmd --help | grep -q "^ *\$\? *\(cargo \)\?tolvane $cmd" ||
    fail "no example in \`tolvane $cmd --help\`"
done

# `cargo tolvane audit`: cargo finds cargo-tolvane on PATH and runs it with `tolvane` first.
bin="$work/bin"
mkdir -p "$bin"
ln -s "$cargo_tolvane" "$bin/cargo-tolvane"
(cd "$here/fixtures/workspace" && PATH="$bin:$PATH" cargo tolvane audit) 2>"$work/sub.txt"
diff -u "$here/fixtures/workspace/expected.txt" "$work/sub.txt" || fail "cargo tolvane audit"
[[ "$(PATH="$bin:$PATH" cargo tolvane --version)" == "$("$tolvane" --version)" ]] ||
  fail "cargo tolvane --version"

exit $failed
