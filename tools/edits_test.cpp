#include "tools/edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testing/lexed.h"
#include "tools/judge.h"
#include "tools/workspace.h"

namespace tolvane::edits {
namespace {

// The file after --fix for a package whose rust-version is 1.60; `elsewhere` are the names the
// package's other files have, when they are known.
std::string fixed(const std::string& source, const std::vector<std::string>* elsewhere = nullptr) {
  test::Lexed lexed(source);
  auto& [map, file, tokens] = lexed;
  if (!tokens.ok()) return "lex error: " + std::string(tokens.error().msg);
  workspace::Package package;
  package.minimum = {60, 0};
  std::vector<Constant> constants;
  imports::Names names;
  imports::add_imports(map, file, tokens.value(), names);
  Context context;
  judge::check_file(map, file, tokens.value(), "lib.rs", package, Date{2025, 2, 25}, names,
                    &constants, &context.selectors);
  if (elsewhere != nullptr) {
    context.named_elsewhere = [&](std::string_view name) {
      return std::find(elsewhere->begin(), elsewhere->end(), name) != elsewhere->end();
    };
  }
  Plan p = plan(map, file, tokens.value(), source, constants, context);
  if (!p.error.empty()) return "error: " + p.error;
  std::string out = diff::apply(source, p.edits);
  for (const std::string& s : p.skipped) out += "\n# skipped " + s;
  return out;
}

TEST(Edits, RewritesConstantGates) {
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
      {"#[tolvane::attr(since(1.0), inline, cold)] fn f() {}", "#[inline] #[cold] fn f() {}"},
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

// A dead item ends where Rust's grammar ends it, whatever braces its signature holds.
TEST(Edits, RemovesWhatTheGrammarEnds) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"#[tolvane::before(1.0)]\npub fn dead() -> Foo<{ 1 + 1 }> { Foo }\nfn g() {}\n",
       "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nimpl Foo<{ 3 }> { fn f() {} }\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nfn f<X>() where X: Tr<{1}> {}\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nstruct S<const N: usize = {1}>;\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nstruct S<T>(T) where T: Fn(u8) -> u8;\nfn g() {}\n",
       "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\npub(crate) const unsafe extern \"C\" fn f() -> Box<dyn Fn() -> "
       "u8> { x }\nfn g() {}\n",
       "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nconst X: S = S { a: { 1 } };\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\ntype A<T> = B<T, { N }>;\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nmacro_rules! m { () => {} }\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nm!(x);\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\ntrait T: Tr<{ 2 }> { fn f(); }\nfn g() {}\n", "fn g() {}\n"},
      {"#[tolvane::before(1.0)]\nenum E<const N: u8 = { 1 }> { A }\nfn g() {}\n", "fn g() {}\n"},
      {"impl S {\n    #[tolvane::before(1.0)]\n    fn f() -> [u8; { 2 }] { [0; 2] }\n    fn g() "
       "{}\n}\n",
       "impl S {\n    fn g() {}\n}\n"},
      {"#[tolvane::before(1.0)] union U { a: u8 }\n#[tolvane::before(1.0)] extern \"C\" { fn "
       "f(); }\n#[tolvane::before(1.0)] unsafe impl<T> Send for S<T> where T: Fn() -> u8 {}\n"
       "#[tolvane::before(1.0)] pub(crate) use a::{b, c};\n#[tolvane::before(1.0)] static mut X: "
       "[u8; 2] = [0; 2];\n#[tolvane::before(1.0)] extern crate x;\n#[tolvane::before(1.0)] mod "
       "m;\n#[tolvane::before(1.0)] async unsafe fn f() {}\nfn g() {}\n",
       "fn g() {}\n"},
      {"trait T {\n    #[tolvane::before(1.0)]\n    fn f(&self) -> Self where Self: Sized;\n    "
       "#[tolvane::before(1.0)]\n    type A: Tr<{ 1 }>;\n    fn g();\n}\n",
       "trait T {\n    fn g();\n}\n"},
      {"#[tolvane::before(1.0)]\nmacro m() {}\n", ""},
      // Unknown shapes stay.
      {"#[tolvane::before(1.0)]\nunsafe { x }\n",
       "#[tolvane::before(1.0)]\nunsafe { x }\n\n# skipped 1:1: the end of the code it gates is "
       "not certain, left for a hand edit"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.source), c.expected) << c.source;
}

// In a macro's body a `$` can make the extent depend on the expansion: then the gate stays.
TEST(Edits, LeavesWhatAMacroMakesUncertain) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"macro_rules! m { ($i:item) => { #[tolvane::before(1.0)] $i fn live() {} }; }",
       "macro_rules! m { ($i:item) => { #[tolvane::before(1.0)] $i fn live() {} }; }\n# skipped "
       "1:33: the end of the code it gates is not certain, left for a hand edit"},
      {"macro_rules! m { (#[tolvane::since(1.0)]) => {}; }",
       "macro_rules! m { (#[tolvane::since(1.0)]) => {}; }\n# skipped 1:19: in the pattern of a "
       "`macro_rules!` rule, left for a hand edit"},
      // What no `$` touches is certain, and a `$` inside an item or among its attributes does
      // not move where it ends; a true gate goes wherever it stands.
      {"macro_rules! m { ($(#[$m:meta])*) => { $(#[$m])* #[tolvane::before(1.0)] fn f() {} }; }",
       "macro_rules! m { ($(#[$m:meta])*) => {}; }"},
      {"macro_rules! m { ($n:ident) => { #[tolvane::before(1.0)] fn $n() {} }; }",
       "macro_rules! m { ($n:ident) => {}; }"},
      {"macro_rules! m { () => { #[tolvane::before(1.0)] fn f() {} fn g() {} }; }",
       "macro_rules! m { () => { fn g() {} }; }"},
      {"macro_rules! m { ($i:item) => { #[tolvane::since(1.0)] $i }; }",
       "macro_rules! m { ($i:item) => { $i }; }"},
      // What a metavariable is, the rule's matcher says: a visibility leaves the item what
      // follows it; a body, or a repetition among the item's own tokens, may end it anywhere.
      {"macro_rules! m { ($v:vis) => { #[tolvane::before(1.0)] $v fn f() {} fn g() {} }; }",
       "macro_rules! m { ($v:vis) => { fn g() {} }; }"},
      {"macro_rules! m { ($v:item) => { #[tolvane::before(1.0)] $v fn f() {} }; }",
       "macro_rules! m { ($v:item) => { #[tolvane::before(1.0)] $v fn f() {} }; }\n# skipped "
       "1:33: the end of the code it gates is not certain, left for a hand edit"},
      {"macro_rules! m { ($b:block) => { #[tolvane::before(1.0)] fn f() $b fn g() {} }; }",
       "macro_rules! m { ($b:block) => { #[tolvane::before(1.0)] fn f() $b fn g() {} }; }\n# "
       "skipped 1:34: the end of the code it gates is not certain, left for a hand edit"},
      {"macro_rules! m { ($($t:tt)*) => { #[tolvane::before(1.0)] const C: u8 = $($t)*; fn g() {} "
       "}; }",
       "macro_rules! m { ($($t:tt)*) => { #[tolvane::before(1.0)] const C: u8 = $($t)*; fn g() {} "
       "}; }\n# skipped 1:35: the end of the code it gates is not certain, left for a hand edit"},
      {"macro_rules! m { ($($t:ty),*) => { struct S { #[tolvane::before(1.0)] a: ($($t),*), b: u8 "
       "} "
       "}; }",
       "macro_rules! m { ($($t:ty),*) => { struct S { b: u8 } }; }"},
      {"macro_rules! m { ($($t:tt)*) => { struct S { #[tolvane::before(1.0)] a: Vec<$($t),*>, b: "
       "u8 } }; }",
       "macro_rules! m { ($($t:tt)*) => { struct S { #[tolvane::before(1.0)] a: Vec<$($t),*>, b: "
       "u8 } }; }\n# skipped 1:46: the end of the code it gates is not certain, left for a hand "
       "edit"},
      {"macro_rules! m { ($t:ty, $e:expr) => { #[tolvane::before(1.0)] const C: $t = $e; fn g() {} "
       "}; }",
       "macro_rules! m { ($t:ty, $e:expr) => { fn g() {} }; }"},
      // A repetition left empty goes whole: `$()*` repeats nothing.
      {"macro_rules! m { ($($f:ident)*) => { $( #[tolvane::before(1.0)] fn $f() {} )* fn g() {} }; "
       "}",
       "macro_rules! m { ($($f:ident)*) => { fn g() {} }; }"},
      {"macro_rules! m { ($($p:pat)*) => { match x { $( #[tolvane::before(1.0)] $p => 1, )* _ => 2 "
       "} }; }",
       "macro_rules! m { ($($p:pat)*) => { match x { _ => 2 } }; }"},
      {"macro_rules! m { ($($f:ident),*) => {\n    $(\n        #[tolvane::before(1.0)]\n        "
       "pub "
       "const $f: u8 = 1;\n    )*\n    #[tolvane::attr(since(1.0), const)]\n    pub fn e() {}\n}; "
       "}",
       "macro_rules! m { ($($f:ident),*) => {\n    pub const fn e() {}\n}; }"},
      // A macro call's arguments are its own: nothing in them is edited, at any depth.
      {"m! { #[tolvane::before(1.0)] fn f() {} }",
       "m! { #[tolvane::before(1.0)] fn f() {} }\n# skipped 1:6: inside a macro call's arguments, "
       "left for a hand edit"},
      {"with_attr! { #[tolvane::since(1.40)] pub fn f() {} }",
       "with_attr! { #[tolvane::since(1.40)] pub fn f() {} }\n# skipped 1:14: inside a macro "
       "call's "
       "arguments, left for a hand edit"},
      {"m!(#[tolvane::attr(since(1.0), inline)] fn f() {});",
       "m!(#[tolvane::attr(since(1.0), inline)] fn f() {});\n# skipped 1:4: inside a macro call's "
       "arguments, left for a hand edit"},
      {"fn f() { m!([x, tolvane::cfg!(since(1.0))]); }",
       "fn f() { m!([x, tolvane::cfg!(since(1.0))]); }\n# skipped 1:17: inside a macro call's "
       "arguments, left for a hand edit"},
      {"macro_rules! m { () => { n! { #[tolvane::since(1.0)] fn f() {} } }; }",
       "macro_rules! m { () => { n! { #[tolvane::since(1.0)] fn f() {} } }; }\n# skipped 1:31: "
       "inside a macro call's arguments, left for a hand edit"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.source), c.expected) << c.source;
}

// Gates on what an item holds (under `#[tolvane::gated]`): a true one goes; a false one takes
// its field, variant, arm or `let` with it; elsewhere it stays, never cut as if it were an item.
TEST(Edits, KnowsGatesInsideItems) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"struct S {\n    a: u8,\n    /// Doc.\n    #[tolvane::before(1.0)]\n    pub b: "
       "HashMap<K, V>,\n    c: fn() -> u8,\n}\n",
       "struct S {\n    a: u8,\n    c: fn() -> u8,\n}\n"},
      {"struct S { a: u8, #[tolvane::before(1.0)] b: Vec<u8> }", "struct S { a: u8, }"},
      {"struct S(u8, #[tolvane::before(1.0)] pub Option<u8>, u16);", "struct S(u8, u16);"},
      {"struct S { #[tolvane::since(1.0)] a: u8 }", "struct S { a: u8 }"},
      {"enum E {\n    A,\n    #[tolvane::before(1.0)]\n    B(std::num::NonZero<u32>),\n    C { x: "
       "u8 } = 3,\n}\n",
       "enum E {\n    A,\n    C { x: u8 } = 3,\n}\n"},
      {"enum E { A { #[tolvane::before(1.0)] x: u8, y: u8 }, #[tolvane::before(1.0)] B = 1 << 2 }",
       "enum E { A { y: u8 }, }"},
      {"fn f(e: E) -> u8 {\n    match e.kind() {\n        #[tolvane::before(1.0)]\n        "
       "K::A if x => 1,\n        #[tolvane::before(1.0)]\n        K::B => { 2 }\n        _ => "
       "3,\n    }\n}\n",
       "fn f(e: E) -> u8 {\n    match e.kind() {\n        _ => 3,\n    }\n}\n"},
      {"fn f() {\n    let a = 1;\n    #[tolvane::before(1.0)]\n    let b = S { a: 1 };\n    "
       "#[tolvane::since(1.0)]\n    let c = 2;\n}\n",
       "fn f() {\n    let a = 1;\n    let c = 2;\n}\n"},
      {"fn f() { if x { #[tolvane::before(1.0)] fn g() {} } }", "fn f() { if x {} }"},
      // Not certain: expressions, parameters, elements.
      {"fn f() { #[tolvane::before(1.0)] g(); }",
       "fn f() { #[tolvane::before(1.0)] g(); }\n# skipped 1:10: the end of the code it gates is "
       "not certain, left for a hand edit"},
      {"fn f(#[tolvane::before(1.0)] a: u8) {}",
       "fn f(#[tolvane::before(1.0)] a: u8) {}\n# skipped 1:6: the end of the code it gates is "
       "not certain, left for a hand edit"},
      {"fn f() { match x { #[tolvane::before(1.0)] A => |a, b| a, _ => 1 } }",
       "fn f() { match x { _ => 1 } }"},
      {"struct S { #[tolvane::before(1.0)] f: fn() -> u8, g: u8 }", "struct S { g: u8 }"},
      {"fn f() -> usize { match 1 { #[tolvane::before(1.0)] 1 => { \"a\" }.len(), _ => 0 } }",
       "fn f() -> usize { match 1 { _ => 0 } }"},
      {"fn f() { match 1 { #[tolvane::before(1.0)] 1 => {} -1 => {} _ => {} } }",
       "fn f() { match 1 { -1 => {} _ => {} } }"},
      // An arm after one whose body is a bare binary expression, closures' `||` and or-patterns'
      // `|` among them.
      {"fn f() { match x { A => a || b, #[tolvane::before(1.0)] B => 1, _ => 2 } }",
       "fn f() { match x { A => a || b, _ => 2 } }"},
      {"fn f() { match x { A => a | b, #[tolvane::before(1.0)] B => 1, _ => 2 } }",
       "fn f() { match x { A => a | b, _ => 2 } }"},
      {"fn f() { match x { A => x + 1 == 2, #[tolvane::before(1.0)] B => 1, _ => 2 } }",
       "fn f() { match x { A => x + 1 == 2, _ => 2 } }"},
      {"fn f() { match x { A => (a || b), #[tolvane::before(1.0)] B | C => || 1, _ => 2 } }",
       "fn f() { match x { A => (a || b), _ => 2 } }"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.source), c.expected) << c.source;
}

// Every edit reported is made: removals whose blank lines meet become one.
TEST(Edits, MergesRemovalsThatMeet) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"fn a() {}\n\n#[tolvane::before(1.0)]\nfn x() {}\n\n#[tolvane::before(1.0)]\nfn y() {}\n",
       "fn a() {}\n"},
      {"fn a() {}\n\n#[tolvane::before(1.0)]\nfn x() {}\n\n#[tolvane::before(1.0)]\nfn y() "
       "{}\n\nfn b() {}\n",
       "fn a() {}\n\nfn b() {}\n"},
      {"#[tolvane::before(1.0)] fn x() {} #[tolvane::since(1.0)] fn y() {}\n", "fn y() {}\n"},
      {"#[tolvane::before(1.0)]\nfn x() {}\n#[tolvane::since(1.0)]\n\n#[tolvane::since(1.0)]\nfn "
       "y() {}\n",
       "fn y() {}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.source), c.expected) << c.source;
}

// What rustfmt writes stays so: no blank line is left at the start of the file, after an opening
// brace or before a closing one, braces left empty close up, and a `//` comment at the end of a
// removed line goes with it.
TEST(Edits, LeavesTheFileAsRustfmtWritesIt) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"#[tolvane::before(1.0)]\nfn f() {}\n\nfn g() {}\n", "fn g() {}\n"},
      {"//! Doc.\n\n#[tolvane::before(1.0)]\nfn f() {}\n\nfn g() {}\n", "//! Doc.\n\nfn g() {}\n"},
      {"impl S {\n    #[tolvane::before(1.0)]\n    fn f() {}\n\n    fn g() {}\n}\n",
       "impl S {\n    fn g() {}\n}\n"},
      {"impl S {\n    fn g() {}\n\n    #[tolvane::before(1.0)]\n    fn f() {}\n}\n",
       "impl S {\n    fn g() {}\n}\n"},
      {"impl S {\n    fn g() {}\n\n    #[tolvane::before(1.0)]\n    fn f() {}\n\n    fn h() "
       "{}\n}\n",
       "impl S {\n    fn g() {}\n\n    fn h() {}\n}\n"},
      {"mod m {\n    #[tolvane::before(1.0)]\n    fn f() {}\n}\n", "mod m {}\n"},
      {"fn f() {\n    #[tolvane::before(1.0)]\n    let x = 1;\n}\n", "fn f() {}\n"},
      {"fn f() {\n    // Kept.\n    #[tolvane::before(1.0)]\n    let x = 1;\n}\n",
       "fn f() {\n    // Kept.\n}\n"},
      {"struct S {\n    a: u8, // kept\n    #[tolvane::before(1.0)]\n    b: u8, // gone\n}\n",
       "struct S {\n    a: u8, // kept\n}\n"},
      {"#[tolvane::since(1.0)] // The MSRV has it.\nfn f() {}\n", "fn f() {}\n"},
      {"fn a() {} #[tolvane::before(1.0)] fn b() {}\n", "fn a() {}\n"},
      // A doc comment after it is the next item's.
      {"#[tolvane::before(1.0)]\nfn f() {} /// g.\nfn g() {}\n", "/// g.\nfn g() {}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.source), c.expected) << c.source;
}

// The imports whose last use --fix removed go; others stay.
TEST(Edits, RemovesImportsLeftUnused) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      // Of a list left with one name, the braces go as rustfmt writes it; `self` keeps them.
      {"use tolvane::{since, before};\n#[since(1.0)]\nfn f() {}\n#[before(1.70)]\nfn g() {}\n",
       "use tolvane::before;\nfn f() {}\n#[before(1.70)]\nfn g() {}\n"},
      {"use tolvane::{self, since};\n#[since(1.0)]\nfn f() {}\n#[tolvane::before(1.70)]\nfn g() "
       "{}\n",
       "use tolvane::{self};\nfn f() {}\n#[tolvane::before(1.70)]\nfn g() {}\n"},
      {"use tolvane::{attr, before, since};\n#[since(1.0)]\nfn f() {}\n#[attr(since(1.70), "
       "inline)]\n#[before(1.70)]\nfn g() {}\n",
       "use tolvane::{attr, before};\nfn f() {}\n#[attr(since(1.70), inline)]\n#[before(1.70)]\nfn "
       "g() {}\n"},
      // A name in a path from the crate, or from the crate root, is no use of the import; one in a
      // path from this module is.
      {"use tolvane::since;\n#[since(1.40)]\nfn f() {}\n#[tolvane::since(1.80)]\nfn g() {}\n",
       "fn f() {}\n#[tolvane::since(1.80)]\nfn g() {}\n"},
      {"use tolvane::since;\n#[since(1.40)]\nfn f() {}\n#[::tolvane::since(1.80)]\nfn g() {}\n",
       "fn f() {}\n#[::tolvane::since(1.80)]\nfn g() {}\n"},
      {"use tolvane::since;\n#[since(1.40)]\nfn f() {}\n#[self::since(1.80)]\nfn g() {}\n",
       "use tolvane::since;\nfn f() {}\n#[self::since(1.80)]\nfn g() {}\n"},
      {"use tolvane::since;\n#[since(1.40)]\nfn f() {}\nfn g() { since::x(); }\n",
       "use tolvane::since;\nfn f() {}\nfn g() { since::x(); }\n"},
      // An import is seen in its module and the blocks inside, not in a module inside (but
      // through `use super::*;`); a macro's body may be called anywhere.
      {"use tolvane::since;\nmod a {\n    use tolvane::since;\n    #[since(1.0)]\n    fn f() "
       "{}\n}\n"
       "#[since(1.70)]\nfn g() {}\n",
       "use tolvane::since;\nmod a {\n    fn f() {}\n}\n#[since(1.70)]\nfn g() {}\n"},
      {"use tolvane::since;\n#[since(1.0)]\nfn f() {}\nmod a {\n    use tolvane::since;\n    "
       "#[since(1.70)]\n    fn g() {}\n}\n",
       "fn f() {}\nmod a {\n    use tolvane::since;\n    #[since(1.70)]\n    fn g() {}\n}\n"},
      {"use tolvane::since;\n#[since(1.0)]\nfn f() {}\nmod tests {\n    use super::*;\n    "
       "#[since(1.70)]\n    fn g() {}\n}\n",
       "use tolvane::since;\nfn f() {}\nmod tests {\n    use super::*;\n    #[since(1.70)]\n    fn "
       "g() {}\n}\n"},
      {"use tolvane::since;\n#[since(1.0)]\nfn f() {}\nmod m {\n    macro_rules! k {\n        () "
       "=> {\n            #[since(1.70)]\n            fn g() {}\n        };\n    }\n}\n",
       "use tolvane::since;\nfn f() {}\nmod m {\n    macro_rules! k {\n        () => {\n          "
       "  #[since(1.70)]\n            fn g() {}\n        };\n    }\n}\n"},
      {"fn f() {\n    use tolvane::since;\n    #[since(1.0)]\n    let x = 1;\n    g(x);\n}\n"
       "#[since(1.70)]\nfn g() {}\n",
       "fn f() {\n    let x = 1;\n    g(x);\n}\n#[since(1.70)]\nfn g() {}\n"},
      {"use tolvane::{since, before};\n#[since(1.0)]\nfn f() {}\n#[before(1.0)]\nfn g() {}\n",
       "fn f() {}\n"},
      {"use tolvane::{\n    attr,\n    since as from,\n};\n#[from(1.0)]\nfn f() {}\n",
       "use tolvane::attr;\nfn f() {}\n"},
      {"#[allow(unused)]\nuse tolvane::since;\nuse std::fmt;\n\n#[since(1.0)]\nfn f() {}\n",
       "use std::fmt;\n\nfn f() {}\n"},
      // Still named elsewhere, seen from outside, or maybe by a module in its own file.
      {"use tolvane::since;\n#[since(1.0)]\nfn f() {}\nmacro_rules! m { () => { #[since($x)] "
       "fn g() {} } }\n",
       "use tolvane::since;\nfn f() {}\nmacro_rules! m { () => { #[since($x)] fn g() {} } }\n"},
      {"pub use tolvane::since;\n#[since(1.0)]\nfn f() {}\n",
       "pub use tolvane::since;\nfn f() {}\n"},
      {"pub(crate) use tolvane::since;\n#[since(1.0)]\nfn f() {}\n",
       "pub(crate) use tolvane::since;\nfn f() {}\n"},
      // Only the forms whose names can be taken out: nested braces and globs stay.
      {"use tolvane::{since, x::{y}};\n#[since(1.0)]\nfn f() {}\n",
       "use tolvane::{since, x::{y}};\nfn f() {}\n"},
      {"use tolvane::*;\n#[since(1.0)]\nfn f() {}\n", "use tolvane::*;\nfn f() {}\n"},
      {"use tolvane::since;\nmod child;\n#[since(1.0)]\nfn f() {}\n",
       "use tolvane::since;\nmod child;\nfn f() {}\n"},
      {"mod a {\n    use tolvane::since;\n    #[since(1.0)]\n    fn f() {}\n}\nmod b;\n",
       "mod a {\n    fn f() {}\n}\nmod b;\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.source), c.expected) << c.source;
  // With the other files known: a module in a file of its own that does not have the name.
  struct Elsewhere {
    const char* source;
    std::vector<std::string> names;
    const char* expected;
  } elsewhere[] = {
      {"use tolvane::since;\nmod child;\n#[since(1.0)]\nfn f() {}\n",
       {"f", "child"},
       "mod child;\nfn f() {}\n"},
      {"use tolvane::since;\nmod child;\n#[since(1.0)]\nfn f() {}\n",
       {"since"},
       "use tolvane::since;\nmod child;\nfn f() {}\n"},
      {"use tolvane::since;\n#[path = \"../x.rs\"]\npub(crate) mod child;\n#[since(1.0)]\nfn f() "
       "{}\n",
       {},
       "use tolvane::since;\n#[path = \"../x.rs\"]\npub(crate) mod child;\nfn f() {}\n"},
  };
  for (const Elsewhere& c : elsewhere) {
    EXPECT_EQ(fixed(c.source, &c.names), c.expected) << c.source;
  }
}

// Deep nesting is walked without recursion.
TEST(Edits, WalksDeepNesting) {
  constexpr size_t kDepth = 100000;
  std::string open;
  std::string close;
  for (size_t i = 0; i < kDepth; ++i) open += "{ ", close += "}";
  std::string source = "fn f() " + open + "#[tolvane::before(1.0)] let x = 1; " + close + "\n";
  // The innermost braces, left empty, close up.
  EXPECT_TRUE(fixed(source) == "fn f() " + open.substr(0, open.size() - 1) + close + "\n");
}

}  // namespace
}  // namespace tolvane::edits
