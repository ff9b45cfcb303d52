# `#[tolvane::gated]` judged by the compiler: each case of tests/compiler/differential/ and each
# seeded generated program is compiled as written and with its gates replaced by hand, and the
# two must give the same diagnostics and the same run (tests/compiler/differential.py); for
# rustup's stable (also with the plug-in built as if for an old stable and an old nightly),
# nightly, and Debian's rustc.
set -euo pipefail
differential=(python3 "$ROOT/tests/compiler/differential.py" --jobs "$JOBS")
status=0
"${differential[@]}" --name stable --cargo cargo --rustc rustc \
  --pretend "rustc 1.56.0 (09c42c458 2021-10-18)" \
  --pretend "rustc 1.70.0-nightly (000000000 2023-03-06)" || status=1
"${differential[@]}" --name nightly --cargo "cargo +nightly" --rustc "rustc +nightly" || status=1
if [[ -x /usr/bin/cargo && -x /usr/bin/rustc ]]; then
  "${differential[@]}" --name debian --cargo /usr/bin/cargo --rustc /usr/bin/rustc || status=1
else
  cannot_run "the oldest-compiler run: /usr/bin/cargo or /usr/bin/rustc is missing" \
    "(tests/setup installs Debian's rustc and cargo packages)"
fi
exit $status
