# The `tolvane` program and the source lexer (source/): built in their own tree, warnings as
# errors, then their tests (unit tests, the fixture packages, --fix with the fixed package checked
# by stable, nightly and Debian's rustc, `check` and `check --clippy` through cargo, eval, and the
# lexer against rustc on the toolchain's library sources), and the installed layout.
set -euo pipefail
build="$ROOT/build/tools"
# Compare the lexer with rustc on the whole toolchain library, not only on the sample.
export TOLVANE_LEXER_VS_RUSTC=library
TOLVANE_FIX_COMPILERS="cargo;cargo +nightly"
if [[ -x /usr/bin/cargo && -x /usr/bin/rustc ]]; then
  TOLVANE_FIX_COMPILERS+=";env RUSTC=/usr/bin/rustc /usr/bin/cargo"
else
  cannot_run "--fix checked by Debian's rustc: /usr/bin/cargo or /usr/bin/rustc is missing"
fi
export TOLVANE_FIX_COMPILERS
cmake -S "$ROOT" -B "$build" -DTOLVANE_TESTS=ON -DTOLVANE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$JOBS" --target tolvane cargo-tolvane tolvane_tool_tests tolvane_lex_dump tolvane_tests
ctest --test-dir "$build" -j "$JOBS" --output-on-failure -L tools
ctest --test-dir "$build" -j "$JOBS" --output-on-failure -R '^(Lexer|LexerText|LexerCorpus|SourceMap)\.'
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
# One program: `cargo-tolvane` is a link to it.
[[ -L "$prefix/bin/cargo-tolvane" && "$(readlink "$prefix/bin/cargo-tolvane")" == tolvane ]]
[[ "$("$prefix/bin/tolvane" eval 'all()' --rustc-version 'rustc 1.63.0')" == true ]]
[[ "$(PATH="$prefix/bin:$PATH" cargo tolvane --version)" == "$("$prefix/bin/tolvane" --version)" ]]
