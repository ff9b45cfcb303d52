# Compares the source lexer with rustc: a proc macro writes down the tokens rustc hands it for a
# sample of tricky text and, with TOLVANE_LEXER_VS_RUSTC=library (a minute's work), for the
# toolchain's own library sources (from rust-src, or recovered from rustdoc's source pages), and
# tolvane_lex_dump writes down what the lexer makes of the same file. The two must agree token
# for token: kind, text, spacing, line and column.
# Usage: lexer_vs_rustc.sh <tolvane_lex_dump> <work dir>. Exits 77 (skipped) without rustc, or
# without the library's sources when asked for them; under CI=true, where tests/setup installs
# both, either is a failure.
set -euo pipefail
lex_dump="$1"
work="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rustc="${RUSTC:-rustc}"
cannot_run() {
  if [[ "${CI:-}" == true ]]; then
    echo "$1: failed (CI=true)"
    exit 1
  fi
  echo "$1: skipped"
  exit 77
}
if ! command -v "$rustc" >/dev/null; then
  cannot_run "no rustc"
fi
mkdir -p "$work"
"$rustc" --edition 2021 --crate-type proc-macro "$here/lexer/token_dump.rs" \
  -o "$work/libtoken_dump.so"

sysroot="$("$rustc" --print sysroot)"
python3 - "$here/lexer/sample.rs" "$sysroot" "$work/consumer.rs" \
  "${TOLVANE_LEXER_VS_RUSTC:-sample}" <<'PY' || written=$?
import html, os, re, sys
sample, sysroot, out, scope = sys.argv[1:5]
texts = [open(sample, encoding="utf-8").read()]
if scope != "library":
    sysroot = "/nonexistent"
src = os.path.join(sysroot, "lib/rustlib/src/rust/library")
pages = os.path.join(sysroot, "share/doc/rust/html/src")
def files(root, ext):
    for d, _, names in sorted(os.walk(root)):
        for n in sorted(names):
            if n.endswith(ext):
                yield os.path.join(d, n)
if os.path.isdir(src):
    for p in files(src, ".rs"):
        texts.append(open(p, encoding="utf-8").read())
elif os.path.isdir(pages):
    for p in files(pages, ".rs.html"):
        page = open(p, encoding="utf-8").read()
        start = page.find('<pre class="rust"><code>')
        if start < 0:
            continue
        code = page[start + 24:page.index("</code></pre>", start)]
        code = re.sub(r"<a [^>]*data-nosnippet>[^<]*</a>", "", code)
        texts.append(html.unescape(re.sub(r"<[^>]*>", "", code)))
with open(out, "w", encoding="utf-8") as f:
    for t in texts:
        f.write("token_dump::dump! {\n" + t + "\n}\n")
if scope == "library" and len(texts) == 1:
    sys.exit(77)
print(f"{len(texts)} files")
PY
if [[ "${written:-0}" == 77 ]]; then
  cannot_run "no library sources under $sysroot"
elif [[ "${written:-0}" != 0 ]]; then
  exit "$written"
fi
rm -f "$work/rustc.txt"
TOKEN_DUMP="$work/rustc.txt" "$rustc" --edition 2021 --crate-type lib --emit metadata \
  --extern token_dump="$work/libtoken_dump.so" -o "$work/consumer.rmeta" "$work/consumer.rs"
"$lex_dump" "$work/consumer.rs" >"$work/lexer.txt"
if ! cmp -s "$work/rustc.txt" "$work/lexer.txt"; then
  diff -u "$work/rustc.txt" "$work/lexer.txt" | head -60
  echo "the lexer disagrees with rustc (full dumps in $work)"
  exit 1
fi
echo "lexer agrees with rustc on $(grep -c '' "$work/rustc.txt") tokens"
