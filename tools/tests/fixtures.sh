# `tolvane audit` on the fixture packages: each fixtures/<package>/expected.json must be exactly
# what `--format json` prints, and expected.txt (where present) what the human format prints;
# the exit status is 1 when anything is expected, else 0. Then the usage and cargo failures.
# Usage: fixtures.sh <tolvane>
set -uo pipefail
tolvane="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The date messages show the fallback date rather than today's.
export CARGO_PKG_NAME=tolvane-tests
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

for dir in "$here"/fixtures/*/; do
  name="$(basename "$dir")"
  [[ -f "$dir/expected.json" ]] || continue
  "$tolvane" audit --manifest-path "$dir/Cargo.toml" --format json >"$work/$name.json"
  status=$?
  if ! diff -u "$dir/expected.json" "$work/$name.json"; then fail "$name: json output"; fi
  want=1
  [[ "$(tr -d ' \n' <"$dir/expected.json")" == "[]" ]] && want=0
  [[ $status -eq $want ]] || fail "$name: exit status $status, expected $want"
  if [[ -f "$dir/expected.txt" ]]; then
    # From inside the package, without --manifest-path.
    (cd "$dir" && "$tolvane" audit) >"$work/$name.txt"
    if ! diff -u "$dir/expected.txt" "$work/$name.txt"; then fail "$name: human output"; fi
  fi
done

# The walk leaves out the build directory, hidden directories and files that do not lex (with a
# warning), and the findings stay the same.
cp -r "$here/fixtures/gates" "$work/gates"
mkdir -p "$work/gates/target/debug/build/out" "$work/gates/.hidden"
echo '#[tolvane::since(1.0)] fn generated() {}' >"$work/gates/target/debug/build/out/gen.rs"
echo '#[tolvane::since(1.0)] fn hidden() {}' >"$work/gates/.hidden/x.rs"
printf '#[tolvane::since(1.0)] fn broken() { "unterminated }\n' >"$work/gates/src/broken.rs"
(cd "$work/gates" && env -u CARGO_TARGET_DIR "$tolvane" audit --format json) \
  >"$work/walk.json" 2>"$work/walk.err"
if ! diff -u "$here/fixtures/gates/expected.json" "$work/walk.json"; then fail "walk: findings"; fi
if ! grep -q '^warning: src/broken.rs:1:38: unterminated double quote string; file skipped$' \
  "$work/walk.err"; then
  fail "walk: no warning about src/broken.rs: $(cat "$work/walk.err")"
fi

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

exit $failed
