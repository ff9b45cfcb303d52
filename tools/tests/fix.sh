# `tolvane audit --fix` on the fixture package fixtures/fix: the diff of --dry-run applies with
# patch(1) to the expected sources, the fix writes exactly them (only in a clean git tree, beside
# then renamed, modes kept), the audit then finds no constant gate, and the safety rules hold:
# nothing written through a symbolic link out of the package, malformed selectors and gates
# inside cfg_attr left alone.
# With TOLVANE_FIX_COMPILERS set (cargo commands separated by `;`, such as
# "cargo;cargo +nightly;env RUSTC=/usr/bin/rustc /usr/bin/cargo"), the fixed package is also
# checked by each of those compilers.
# Usage: fix.sh <tolvane>
set -uo pipefail
tolvane="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t

# A copy of the fixture whose path dependency still reaches the plug-in.
fresh() {
  rm -rf "$work/pkg"
  cp -r "$here/fixtures/fix" "$work/pkg"
  rm -rf "$work/pkg/expected"
  sed -i "s#path = \"../../../..\"#path = \"$root\"#" "$work/pkg/Cargo.toml"
}
same_sources() {
  for f in lib.rs crlf.rs; do
    cmp -s "$1/src/$f" "$2/src/$f" || return 1
  done
}
audit() { (cd "$work/pkg" && "$tolvane" audit "$@"); }

# --dry-run: a diff that patch(1) turns into the expected sources; nothing written.
fresh
cp -r "$work/pkg" "$work/orig"
audit --fix --dry-run >"$work/diff" 2>"$work/err" || fail "dry run exited $?: $(cat "$work/err")"
same_sources "$work/pkg" "$work/orig" || fail "dry run changed the sources"
cp -r "$work/orig" "$work/patched"
(cd "$work/patched" && patch -s -p1 <"$work/diff") || fail "the dry run's diff does not apply"
for f in lib.rs crlf.rs; do
  cmp -s "$work/patched/src/$f" "$here/fixtures/fix/expected/$f" || fail "dry run diff: $f"
done

# Outside git, and in git with uncommitted changes: refused, nothing written.
audit --fix >/dev/null 2>"$work/err"
[[ $? -eq 1 ]] || fail "fix outside git: exit status not 1"
grep -q 'not in a git work tree' "$work/err" || fail "fix outside git: $(cat "$work/err")"
(cd "$work/pkg" && git init -q && git add -A && git commit -qm fixture) || fail "git"
echo '// local change' >>"$work/pkg/src/crlf.rs"
audit --fix >/dev/null 2>"$work/err"
[[ $? -eq 1 ]] || fail "fix of a dirty file: exit status not 1"
grep -q 'src/crlf.rs has uncommitted changes' "$work/err" || fail "dirty: $(cat "$work/err")"
cmp -s "$work/pkg/src/crlf.rs" "$work/orig/src/crlf.rs" && fail "dirty: the change was lost"
cmp -s "$work/pkg/src/lib.rs" "$work/orig/src/lib.rs" || fail "dirty: the clean lib.rs was written"
(cd "$work/pkg" && git checkout -q -- src/crlf.rs)

# Clean: written as expected, by rename (a new inode), keeping the file's mode.
chmod 640 "$work/pkg/src/lib.rs"
inode="$(stat -c %i "$work/pkg/src/lib.rs")"
audit --fix >/dev/null 2>"$work/err" || fail "fix exited $?: $(cat "$work/err")"
for f in lib.rs crlf.rs; do
  cmp -s "$work/pkg/src/$f" "$here/fixtures/fix/expected/$f" || fail "fixed $f differs"
done
[[ "$(stat -c %a "$work/pkg/src/lib.rs")" == 640 ]] || fail "fix changed the file's mode"
[[ "$(stat -c %i "$work/pkg/src/lib.rs")" != "$inode" ]] || fail "fix wrote in place"
[[ -z "$(find "$work/pkg" -name '*.tmp')" ]] || fail "fix left temporary files"
audit --format json >"$work/after.json" || fail "audit after the fix exited $?"
grep -q '"always-' "$work/after.json" && fail "constant gates left: $(cat "$work/after.json")"

# The fixed package still compiles.
IFS=';' read -r -a compilers <<<"${TOLVANE_FIX_COMPILERS:-}"
for cargo in "${compilers[@]}"; do
  [[ -n "$cargo" ]] || continue
  # shellcheck disable=SC2086
  (cd "$work/pkg" && $cargo check -q --offline --target-dir "$work/target-${cargo//[^a-z0-9]/_}") \
    >"$work/check" 2>&1 || fail "the fixed package does not compile with $cargo: $(cat "$work/check")"
done

# Safety: a symbolic link out of the package is never written through; one inside is, and
# stays a link; a malformed selector and a gate inside cfg_attr stay as they are.
mkdir -p "$work/outside" "$work/safe/src/real"
gate='#[tolvane::since(1.0)]
pub fn f() {}'
printf '%s\n' "$gate" >"$work/outside/out.rs"
printf '%s\n' "$gate" >"$work/safe/src/real/inside.rs"
ln -s "$work/outside/out.rs" "$work/safe/src/out.rs"
ln -s real/inside.rs "$work/safe/src/inside.rs"
cat >"$work/safe/src/lib.rs" <<'RS'
#[tolvane::since(2.0)]
pub fn malformed() {}

#[cfg_attr(unix, tolvane::since(1.0))]
pub fn carried() {}
RS
printf '[package]\nname = "safe"\nversion = "0.1.0"\nedition = "2021"\n[workspace]\n' \
  >"$work/safe/Cargo.toml"
cp -r "$work/safe/src/lib.rs" "$work/lib.rs.orig"
(cd "$work/safe" && "$tolvane" audit --fix --allow-dirty) >/dev/null 2>"$work/err"
[[ $? -eq 1 ]] || fail "safety: exit status not 1"
grep -q "src/out.rs leads to $work/outside/out.rs, outside the package; not written" \
  "$work/err" || fail "safety: no refusal for the link out: $(cat "$work/err")"
[[ "$(cat "$work/outside/out.rs")" == "$gate" ]] || fail "safety: wrote through the link out"
[[ "$(cat "$work/safe/src/real/inside.rs")" == "$gate" ]] ||
  fail "safety: fixed the link inside although the run was refused"
grep -q 'src/lib.rs:4:18: inside `cfg_attr`' "$work/err" || fail "safety: no note on cfg_attr"
rm "$work/safe/src/out.rs"
(cd "$work/safe" && "$tolvane" audit --fix --allow-dirty) >/dev/null 2>"$work/err"
[[ $? -eq 1 ]] || fail "safety: the malformed selector does not fail the run"
[[ -L "$work/safe/src/inside.rs" ]] || fail "safety: the link inside was replaced"
[[ "$(cat "$work/safe/src/real/inside.rs")" == "pub fn f() {}" ]] ||
  fail "safety: the link inside was not fixed: $(cat "$work/safe/src/real/inside.rs")"
cmp -s "$work/safe/src/lib.rs" "$work/lib.rs.orig" || fail "safety: lib.rs was changed"

# The fixture packages with a .fixed/ tree: in a git repository, `tolvane audit --fix` run from
# the package as a user would, then every file under .fixed/ is what the package holds, and the
# result builds with stable cargo (and each of TOLVANE_FIX_COMPILERS).
for dir in "$here"/fixtures/*/.fixed/; do
  dir="${dir%/.fixed/}"
  name="$(basename "$dir")"
  pkg="$work/cases/$name"
  mkdir -p "$work/cases"
  cp -r "$dir" "$pkg"
  rm -rf "$pkg/.fixed" "$pkg"/expected.*
  find "$pkg" -name Cargo.toml -exec sed -i "s#path = \"\(\.\./\)*\.\./\.\./\.\./\.\.\"#path = \"$root\"#" {} +
  (cd "$pkg" && git init -q && git add -A && git commit -qm fixture) || fail "$name: git"
  (cd "$pkg" && "$tolvane" audit --fix) >"$work/out" 2>"$work/err" ||
    fail "$name: --fix exited $?: $(cat "$work/err")"
  while read -r f; do
    diff -u "$dir/.fixed/$f" "$pkg/$f" >"$work/diff" || fail "$name: $f after --fix: $(cat "$work/diff")"
  done < <(cd "$dir/.fixed" && find . -type f)
  # What --fix says is left is what an audit of the result finds.
  (cd "$pkg" && "$tolvane" audit) >/dev/null 2>"$work/after"
  [[ "$(grep '^tolvane audit:' "$work/err")" == "$(grep '^tolvane audit:' "$work/after")" ]] ||
    fail "$name: --fix reported $(grep '^tolvane audit:' "$work/err"), the audit after it $(
      grep '^tolvane audit:' "$work/after")"
  for cargo in "${compilers[@]:-cargo}"; do
    [[ -n "$cargo" ]] || continue
    # Every member, also with a compiler older than a member's rust-version (whose code needs
    # no more than 1.60).
    # shellcheck disable=SC2086
    (cd "$pkg" && $cargo build -q --offline --workspace --ignore-rust-version \
      --target-dir "$work/target-${cargo//[^a-z0-9]/_}") \
      >"$work/build" 2>&1 || fail "$name: the fixed package does not build with $cargo: $(cat "$work/build")"
  done
done

exit $failed
