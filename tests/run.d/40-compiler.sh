# The plug-in through the real compiler: for rustup's stable and nightly and for Debian's rustc
# (the oldest supported compiler), build the crate, compile the pass and fail fixtures, run clippy
# on a gated package and load two copies of the plug-in at once (tests/compiler/harness.py).
set -euo pipefail
harness=(python3 "$ROOT/tests/compiler/harness.py" --jobs "$JOBS")
status=0
"${harness[@]}" --name stable --cargo cargo --rustc rustc || status=1
"${harness[@]}" --name nightly --cargo "cargo +nightly" --rustc "rustc +nightly" || status=1
if [[ -x /usr/bin/cargo && -x /usr/bin/rustc ]]; then
  "${harness[@]}" --name debian --cargo /usr/bin/cargo --rustc /usr/bin/rustc || status=1
else
  cannot_run "the oldest-compiler run: /usr/bin/cargo or /usr/bin/rustc is missing" \
    "(tests/setup installs Debian's rustc and cargo packages)"
fi
exit $status
