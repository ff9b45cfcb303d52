# `tolvane eval` as a program: the compiler it asks by default ($RUSTC, else `rustc` on PATH,
# with a nightly's date from the rustup manifest in its sysroot), and its exit statuses.
# Usage: eval.sh <tolvane>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# A stand-in compiler: prints $FAKE_VERSION, and $FAKE_SYSROOT as its sysroot.
mkdir -p "$work/bin" "$work/sysroot/lib/rustlib"
cat >"$work/bin/rustc" <<'SH'
#!/bin/sh
case "$1" in
  --version) echo "$FAKE_VERSION" ;;
  --print) echo "$FAKE_SYSROOT" ;;
  *) exit 1 ;;
esac
SH
chmod +x "$work/bin/rustc"
printf 'manifest-version = "2"\ndate = "2026-05-21"\n[pkg.rustc]\ndate = "1999-01-01"\n' \
  >"$work/sysroot/lib/rustlib/multirust-channel-manifest.toml"
export FAKE_SYSROOT="$work/sysroot"

# expect <status> <stdout> <command…>
expect() {
  local want_status="$1" want_out="$2"
  shift 2
  local out status
  out="$("$@" 2>"$work/err")"
  status=$?
  if [[ $status -ne $want_status || "$out" != "$want_out" ]]; then
    echo "FAIL: $* gave '$out' ($status), expected '$want_out' ($want_status): $(cat "$work/err")"
    failed=1
  fi
}

nightly="rustc 1.97.0-nightly (e50aa6fba 2026-05-19)"
# On PATH, and through $RUSTC; the manifest's date wins over the commit date.
expect 0 true env PATH="$work/bin:$PATH" FAKE_VERSION="$nightly" "$tolvane" eval 'nightly(2026-05-21)'
expect 0 true env -u RUSTC RUSTC="$work/bin/rustc" FAKE_VERSION="$nightly" "$tolvane" eval \
  'all(nightly, since(1.97), since(2026-05-21))'
expect 0 true env PATH="$work/bin:$PATH" FAKE_VERSION="rustc 1.95.0 (59807616e 2026-04-14)" \
  "$tolvane" eval 'all(stable(1.95), not(nightly))'
expect 0 true env PATH="$work/bin:$PATH" FAKE_VERSION="rustc 1.97.0-dev" "$tolvane" eval nightly
# Without a manifest a nightly's date is its commit date plus one day.
rm "$work/sysroot/lib/rustlib/multirust-channel-manifest.toml"
expect 0 true env PATH="$work/bin:$PATH" FAKE_VERSION="$nightly" "$tolvane" eval 'nightly(2026-05-20)'
# --rustc-version names another compiler; the one on PATH is not asked.
expect 0 false env RUSTC="$work/no-such-rustc" "$tolvane" eval beta --rustc-version "rustc 1.63.0"
expect 0 true "$tolvane" eval 'nightly(2026-05-19)' --rustc-version "$nightly" \
  --nightly-date 2026-05-19

expect 2 "" env RUSTC="$work/no-such-rustc" "$tolvane" eval stable
expect 2 "" env PATH="$work/bin:$PATH" FAKE_VERSION="something else" "$tolvane" eval stable
expect 2 "" "$tolvane" eval 'since(1.31' --rustc-version "$nightly"
expect 2 "" "$tolvane" eval
expect 2 "" "$tolvane" eval stable --no-such-option
# Without a compiler to ask, the message names the option that describes one.
message="$(env RUSTC="$work/no-such-rustc" "$tolvane" eval stable 2>&1)"
if ! grep -qF "cannot run \`$work/no-such-rustc --version\`; name the compiler with --rustc-version" <<<"$message"; then
  echo "FAIL: eval without a compiler does not name --rustc-version"
  failed=1
fi
if ! "$tolvane" eval --help | grep -q -- --rustc-version; then
  echo "FAIL: eval --help does not describe --rustc-version"
  failed=1
fi

# The real compiler, when there is one.
if command -v rustc >/dev/null; then
  expect 0 true "$tolvane" eval 'any(stable, beta, nightly)'
fi
exit $failed
