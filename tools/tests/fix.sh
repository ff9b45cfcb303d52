# `tolvane audit --fix` on the fixture package fixtures/fix: the diff of --dry-run applies with
# patch(1) to the expected sources, the fix writes exactly them (only in a clean git tree, beside
# then renamed, modes kept), the audit then finds no constant gate, and the safety rules hold:
# nothing written through a symbolic link out of the package, malformed selectors and gates
# inside cfg_attr left alone. Then fixtures/faults, gates that were once cut wrongly: the fix
# gives exactly its expected sources, which build with every live item; and writing is all or
# nothing (a read-only file, a read-only directory, a file saved between the read and the
# rename), checked as a user other than root, whom file modes do not stop. Then the fixture
# packages with a fixed tree, and the flags fixture, a macro's transcriber full of gates, whose
# caller expands the same before and after the fix under pretend compilers.
# With TOLVANE_FIX_COMPILERS set (cargo commands separated by `;`, such as
# "cargo;cargo +nightly;env RUSTC=/usr/bin/rustc /usr/bin/cargo"), the fixed package is also
# checked by each of those compilers.
# Usage: fix.sh <tolvane>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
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

# The faults fixture, fixed as the user would (in its own git repository), gives exactly the
# expected sources: each dead item cut where the grammar ends it, gates the grammar cannot bound
# or a macro call's arguments hold reported and left, removals that meet both made, imports the
# fix left unused taken out and those still used kept (rustc's `unused_imports` judges below).
rm -rf "$work/faults"
cp -r "$here/fixtures/faults" "$work/faults"
rm -rf "$work/faults/expected"
sed -i "s#path = \"../../../..\"#path = \"$root\"#" "$work/faults/Cargo.toml"
(cd "$work/faults" && git init -q && git add -A && git commit -qm fixture) || fail "git"
(cd "$work/faults" && "$tolvane" audit --fix) >/dev/null 2>"$work/err" ||
  fail "faults: fix exited $?: $(cat "$work/err")"
for f in "$here"/fixtures/faults/expected/*.rs; do
  diff -u "$f" "$work/faults/src/$(basename "$f")" || fail "faults: $(basename "$f") differs"
done
grep -qx 'tolvane audit --fix: 18 gates removed in 5 files' "$work/err" ||
  fail "faults: summary: $(tail -1 "$work/err")"
for at in src/macros.rs:5:9 src/inner.rs:23:5; do
  grep -qx "note: $at: the end of the code it gates is not certain, left for a hand edit" \
    "$work/err" || fail "faults: no note at $at: $(cat "$work/err")"
done
grep -qx "note: src/macros.rs:30:14: inside a macro call's arguments, left for a hand edit" \
  "$work/err" || fail "faults: no note on the macro call's arguments: $(cat "$work/err")"
# Every live item is named by `live`, and no import is left unused.
for cargo in "${compilers[@]}"; do
  [[ -n "$cargo" ]] || continue
  # shellcheck disable=SC2086
  (cd "$work/faults" && $cargo rustc -q --lib --offline \
    --target-dir "$work/target-${cargo//[^a-z0-9]/_}" -- -D warnings) >"$work/check" 2>&1 ||
    fail "the fixed faults package does not build with $cargo: $(cat "$work/check")"
done

# All or nothing. The package: three files to fix, the last two sorted after the first.
writes() {
  rm -rf "$1"
  mkdir -p "$1/src/z"
  printf '[package]\nname = "writes"\nversion = "0.1.0"\nedition = "2021"\n[workspace]\n' \
    >"$1/Cargo.toml"
  for f in lib.rs z/in_dir.rs zz.rs; do
    printf '#[tolvane::since(1.0)]\npub fn f() {}\n' >"$1/src/$f"
  done
}
unchanged() {
  for f in lib.rs z/in_dir.rs zz.rs; do
    [[ "$(cat "$1/src/$f")" == $'#[tolvane::since(1.0)]\npub fn f() {}'* ]] ||
      fail "$2: src/$f was written"
  done
}
# As root, modes do not stop a write: the read-only cases run as `nobody`, on a copy it owns,
# with `cargo metadata` answered from a file (its home and toolchain are not nobody's).
as_user=()
if [[ "$(id -u)" == 0 ]]; then
  if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
  elif [[ "${CI:-}" == true ]]; then
    fail "no way to run as a user other than root (setpriv and the user nobody)"
  else
    echo "SKIP: the read-only cases need setpriv and the user nobody"
  fi
fi
if [[ "$(id -u)" != 0 || ${#as_user[@]} -gt 0 ]]; then
  mine="$(mktemp -d)"
  chmod 755 "$mine"
  while IFS='|' read -r name setup message; do
    writes "$mine/w"
    cargo metadata --no-deps --format-version 1 --offline --manifest-path "$mine/w/Cargo.toml" \
      >"$mine/metadata.json"
    printf '#!/bin/sh\ncat "%s"\n' "$mine/metadata.json" >"$mine/cargo"
    chmod 755 "$mine/cargo"
    [[ ${#as_user[@]} -gt 0 ]] && chown -R nobody "$mine"
    (cd "$mine/w" && eval "$setup")
    (cd "$mine/w" && CARGO="$mine/cargo" HOME="$mine" "${as_user[@]}" "$tolvane" audit --fix \
      --allow-dirty) >/dev/null 2>"$work/err"
    status=$?
    chmod -R u+w "$mine/w"
    [[ $status -eq 1 ]] || fail "$name: exit status $status, expected 1"
    grep -qxF "error: $message" "$work/err" || fail "$name: $(cat "$work/err")"
    grep -qx 'error: nothing fixed' "$work/err" || fail "$name: $(cat "$work/err")"
    unchanged "$mine/w" "$name"
    [[ -z "$(find "$mine/w" -name '*.tmp')" ]] || fail "$name: temporary files left"
  done <<CASES
read-only file|chmod 444 src/zz.rs|src/zz.rs is read-only (Permission denied); not written
read-only directory|chmod 555 src/z|cannot write src/z/in_dir.rs: cannot create a file in src/z: Permission denied
CASES
  rm -rf "$mine"
fi

# A file saved between the read and the rename is not overwritten, and nothing more is written:
# a git that, once asked whether the files are committed, saves lib.rs.
writes "$work/w"
(cd "$work/w" && git init -q && git add -A && git commit -qm fixture) || fail "git"
mkdir -p "$work/gitbin"
cat >"$work/gitbin/git" <<SH
#!/bin/sh
out="\$("$(command -v git)" "\$@")"
status=\$?
if [ ! -e "$work/saved" ]; then
  touch "$work/saved"
  echo '// saved meanwhile' >>"$work/w/src/lib.rs"
fi
[ -n "\$out" ] && printf '%s\n' "\$out"
exit \$status
SH
chmod +x "$work/gitbin/git"
(cd "$work/w" && PATH="$work/gitbin:$PATH" "$tolvane" audit --fix) >/dev/null 2>"$work/err"
[[ $? -eq 1 ]] || fail "saved meanwhile: exit status not 1"
grep -qx 'error: src/lib.rs changed since it was read; not written' "$work/err" ||
  fail "saved meanwhile: $(cat "$work/err")"
[[ "$(tail -1 "$work/w/src/lib.rs")" == '// saved meanwhile' ]] || fail "saved meanwhile: lost"
for f in z/in_dir.rs zz.rs; do
  [[ "$(head -1 "$work/w/src/$f")" == '#[tolvane::since(1.0)]' ]] ||
    fail "saved meanwhile: src/$f written after the stop"
done

# The fixture packages with a .fixed/ tree: in a git repository, `tolvane audit --fix` run from
# the package as a user would, then every file under .fixed/ is what the package holds, and the
# result builds with stable cargo (and each of TOLVANE_FIX_COMPILERS); a package that rustfmt
# leaves as it is, or that builds without warnings, does so after the fix too.
for dir in "$here"/fixtures/*/.fixed/; do
  dir="${dir%/.fixed/}"
  name="$(basename "$dir")"
  pkg="$work/cases/$name"
  mkdir -p "$work/cases"
  cp -r "$dir" "$pkg"
  rm -rf "$pkg/.fixed" "$pkg"/expected.*
  find "$pkg" -name Cargo.toml -exec sed -i "s#path = \"\(\.\./\)*\.\./\.\./\.\./\.\.\"#path = \"$root\"#" {} +
  (cd "$pkg" && git init -q && git add -A && git commit -qm fixture) || fail "$name: git"
  # What holds before the fix holds after it: files as rustfmt writes them, a build without
  # warnings (no import the fix left unused) with each compiler.
  formatted=false
  (cd "$pkg" && cargo fmt --check) >/dev/null 2>&1 && formatted=true
  clean=()
  for cargo in "${compilers[@]:-cargo}"; do
    [[ -n "$cargo" ]] || continue
    # shellcheck disable=SC2086
    (cd "$pkg" && RUSTFLAGS=-Dwarnings $cargo build -q --offline --workspace --ignore-rust-version \
      --target-dir "$work/target-clean-${cargo//[^a-z0-9]/_}") >/dev/null 2>&1 && clean+=("$cargo")
  done
  (cd "$pkg" && "$tolvane" audit --fix) >"$work/out" 2>"$work/err" ||
    fail "$name: --fix exited $?: $(cat "$work/err")"
  cp "$work/err" "$work/fixed-$name.err"
  if $formatted; then
    (cd "$pkg" && cargo fmt --check) >"$work/fmt" 2>&1 ||
      fail "$name: formatted before --fix, not after: $(cat "$work/fmt")"
  fi
  for cargo in "${clean[@]}"; do
    # shellcheck disable=SC2086
    (cd "$pkg" && RUSTFLAGS=-Dwarnings $cargo build -q --offline --workspace --ignore-rust-version \
      --target-dir "$work/target-clean-${cargo//[^a-z0-9]/_}") >"$work/build" 2>&1 ||
      fail "$name: without warnings before --fix, not after, with $cargo: $(cat "$work/build")"
  done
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

# The flags fixture: the caller of the macro whose transcriber --fix rewrote expands token for
# token as before, under pretend compilers on both sides of every bound the gates name that the
# package supports (1.70, the channels; 1.40 and 1.50 lie below its rust-version 1.60). The
# plug-in is built without the attribute it adds to kept code, which a removed true gate no
# longer brings.
# Of its 47 gates, only the two whose extent the expansion decides are left, each reported.
grep -qx 'tolvane audit --fix: 42 gates removed in 1 file' "$work/fixed-flags.err" ||
  fail "flags: summary: $(grep '^tolvane' "$work/fixed-flags.err")"
[[ "$(grep -c '^note' "$work/fixed-flags.err")" == 2 ]] || fail "flags: notes: $(grep '^note' "$work/fixed-flags.err")"
for at in flags/src/lib.rs:165:13 flags/src/lib.rs:264:9; do
  grep -qx "note: $at: the end of the code it gates is not certain, left for a hand edit" \
    "$work/fixed-flags.err" || fail "flags: no note at $at: $(grep '^note' "$work/fixed-flags.err")"
done
tokens() {
  sed -E 's/([][(){}<>,;:.!#&|*+=^~@?-])/ \1 /g' "$1" | tr -s ' \t\n' '\n\n\n'
}
rm -rf "$work/flags-before"
cp -r "$here/fixtures/flags" "$work/flags-before"
rm -rf "$work/flags-before/.fixed"
find "$work/flags-before" -name Cargo.toml -exec sed -i "s#path = \"\(\.\./\)*\.\./\.\./\.\./\.\.\"#path = \"$root\"#" {} +
while read -r version; do
  for side in before after; do
    pkg="$work/flags-$side"
    [[ $side == after ]] && pkg="$work/cases/flags"
    (cd "$pkg" && RUSTC_BOOTSTRAP=1 TOLVANE_NO_MSRV_ALLOW=1 TOLVANE_PRETEND_RUSTC_VERSION="$version" \
      cargo rustc -q --offline -p user --lib --target-dir "$work/target-expand-$side-${version//[^a-z0-9]/_}" \
      -- -Zunpretty=expanded) >"$work/expanded-$side" 2>"$work/expand-err" ||
      fail "flags: $side --fix, as $version: $(cat "$work/expand-err")"
    tokens "$work/expanded-$side" >"$work/tokens-$side"
  done
  grep -qx modes "$work/tokens-after" || fail "flags: as $version, no expansion"
  diff -u "$work/tokens-before" "$work/tokens-after" >"$work/diff" ||
    fail "flags: as $version, the expansion differs after --fix: $(head -40 "$work/diff")"
done <<'VERSIONS'
rustc 1.60.0 (7737e0b5c 2022-04-04)
rustc 1.69.0 (84c898d65 2023-04-16)
rustc 1.70.0 (90c541806 2023-05-31)
rustc 1.70.0-beta.2 (000000000 2023-05-01)
rustc 1.70.0-nightly (000000000 2023-03-01)
rustc 1.72.0-nightly (000000000 2023-06-01)
rustc 1.80.0-dev
VERSIONS

exit $failed
