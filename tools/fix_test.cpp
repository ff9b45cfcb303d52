/*
 * Checks the removal of constant gates and the diff text against literal sources. The first test
 * sends each source through the lexer, the audit check and the planner, applies the planned edits
 * and compares the whole resulting text, notes on skipped gates included. The second gives two
 * texts straight to the diff function. Both run over tables whose rows share no state, so a new
 * case is one more row.
 */
#include "tools/fix.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/audit.h"

namespace tolvane::fix {
namespace {

// The file after --fix for a package whose rust-version is 1.60.
std::string fixed(const std::string& source) {
  lexer::SourceMap map;
  uint32_t file = map.add_file("lib.rs", source);
  Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, file);
  // A lexing failure becomes the returned text, so it shows as a mismatch in the calling case and
  // the missing token list is not read.
  if (!tokens.ok()) return "lex error: " + std::string(tokens.error().msg);
  audit::Package package;
  package.minimum = {60, 0};
  std::vector<Constant> constants;
  // Fills `constants`, from which the edits are planned. With a minimum of 1.60, `since(1.0)`
  // holds for every supported compiler and `before(1.0)` for none, so both are constant;
  // `since(1.70)` holds for some, and that gate stays.
  audit::check_file(map, file, tokens.value(), "lib.rs", package, uses::Names(), &constants);
  Plan p = plan(map, file, tokens.value(), source, constants);
  if (!p.error.empty()) return "error: " + p.error;
  std::string out = fix::apply(source, p.edits);
  // A skipped gate changes the returned text, so a row that expects no `# skipped` line also
  // asserts that nothing was skipped.
  for (const std::string& s : p.skipped) out += "\n# skipped " + s;
  return out;
}

TEST(Fix, RewritesConstantGates) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"#[tolvane::since(1.0)]\nfn f() {}\n", "fn f() {}\n"},
      {"  #[tolvane::since(1.0)] #[inline] fn f() {}\n", "  #[inline] fn f() {}\n"},
      {"fn a() {}\n\n/// Doc.\n#[inline]\n#[tolvane::before(1.0)]\nfn f() {}\n\nfn b() {}\n",
       "fn a() {}\n\nfn b() {}\n"},
      {"fn a() {}\n\n#[tolvane::before(1.0)]\nfn f() {}\n", "fn a() {}\n"},
      {"#[tolvane::before(1.0)]\nconst X: S = S { a: 1 };\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nstruct T(u8);\n#[tolvane::before(1.0)]\nimpl T {}\nfn g() {}\n",
       "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nm! { x }\nfn g() {}\n", "fn g() {}\n"},
      // Several gates on one item: the dead one takes the item, and the other gate, with it.
      {"#[tolvane::since(1.0)]\n#[tolvane::before(1.0)]\nfn f() {}\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::since(1.0)]\n#[tolvane::since(1.70)]\nfn f() {}\n",
       "#[tolvane::since(1.70)]\nfn f() {}\n"},
      {"    #[tolvane::attr(since(1.0), inline, must_use,)]\n    fn f() {}\n",
       "    #[inline]\n    #[must_use]\n    fn f() {}\n"},
      {"#[tolvane::attr(since(1.0), cfg_attr(x, inline))] fn f() {}",
       "#[cfg_attr(x, inline)] fn f() {}"},
      {"#[tolvane::attr(before(1.0), inline)]\nfn f() {}\n", "fn f() {}\n"},
      {"#[tolvane::attr(since(1.0), const)]\npub(crate) async unsafe extern \"C\" fn f() {}\n",
       "pub(crate) const async unsafe extern \"C\" fn f() {}\n"},
      {"#[tolvane::attr(since(1.0), const)] pub extern fn f() {}", "pub const extern fn f() {}"},
      {"#[tolvane::attr(before(1.0), const)]\nfn f() {}\n", "fn f() {}\n"},
      {"fn f() -> bool { tolvane::cfg!(since(1.0)) || ::tolvane::cfg!(before(1.0)) }",
       "fn f() -> bool { true || false }"},
      // Left alone: what varies, what is malformed, what cfg_attr carries, inner attributes.
      {"#[tolvane::since(1.70)] #[tolvane::since(2.0)] fn f() {}",
       "#[tolvane::since(1.70)] #[tolvane::since(2.0)] fn f() {}"},
      {"#[cfg_attr(x, tolvane::since(1.0))] fn f() {}",
       "#[cfg_attr(x, tolvane::since(1.0))] fn f() {}\n# skipped 1:15: inside `cfg_attr`, left for "
       "a hand edit"},
      {"#![tolvane::since(1.0)]\n",
       "#![tolvane::since(1.0)]\n\n# skipped 1:1: an inner attribute, "
       "left for a hand edit"},
      {"mod m { #[tolvane::before(1.0)] }",
       "mod m { #[tolvane::before(1.0)] }\n# skipped 1:9: the end of the code it gates is not "
       "certain, left for a hand edit"},
      // Line endings and a byte-order mark stay.
      {"\xEF\xBB\xBF#[tolvane::since(1.0)]\r\nfn f() {}\r\n",
       "\xEF\xBB\xBF"
       "fn f() {}\r\n"},
      {"#[tolvane::attr(since(1.0), inline, cold)]\r\nfn f() {}\r\n",
       "#[inline]\r\n#[cold]\r\nfn f() {}\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.source), c.expected) << c.source;
}

TEST(Fix, DiffsAsPatchReadsThem) {
  struct Case {
    const char* before;
    const char* after;
    const char* expected;
  } cases[] = {
      {"a\n", "a\n", ""},
      {"a\nb\nc\n", "a\nc\n", "--- a/f\n+++ b/f\n@@ -1,3 +1,2 @@\n a\n-b\n c\n"},
      {"a\n", "a", "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+a\n\\ No newline at end of file\n"},
      {"", "x\n", "--- a/f\n+++ b/f\n@@ -0,0 +1 @@\n+x\n"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", "1\nx\n3\n4\n5\n6\n7\n8\n9\n10\ny\n12\n",
       "--- a/f\n+++ b/f\n@@ -1,5 +1,5 @@\n 1\n-2\n+x\n 3\n 4\n 5\n@@ -8,5 +8,5 @@\n 8\n 9\n 10\n"
       "-11\n+y\n 12\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unified_diff("f", c.before, c.after), c.expected) << c.before << "->" << c.after;
  }
}

}  // namespace
}  // namespace tolvane::fix
