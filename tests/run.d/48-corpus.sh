# Real code through the plug-in: small crates from Debian's packaged Rust sources (downloaded
# with apt-get and unpacked into build/corpus/cache, never installed), their items gated with
# true selectors, with attr(..., inline) and with attr(all(), const), inside macro bodies too,
# and their macros called. Built with rustup's stable and nightly and with Debian's rustc, each
# build must report what the same source without the plug-in reports, the const one only
# rustc's own const-checking errors, and `const _` items behind attr(..., const) only "only
# allowed on a fn item" (tests/corpus/corpus.py). First the tests of the rewriter and the checks.
set -euo pipefail
python3 -m unittest discover -s "$ROOT/tests/corpus" -p "*_test.py"
toolchains=(--toolchain stable=cargo --toolchain "nightly=cargo +nightly")
if [[ -x /usr/bin/cargo && -x /usr/bin/rustc ]]; then
  toolchains+=(--toolchain debian=/usr/bin/cargo,/usr/bin/rustc)
else
  cannot_run "the oldest-compiler run: /usr/bin/cargo or /usr/bin/rustc is missing" \
    "(tests/setup installs Debian's rustc and cargo packages)"
fi
python3 "$ROOT/tests/corpus/corpus.py" --work "$ROOT/build/corpus" --jobs "$JOBS" "${toolchains[@]}"
