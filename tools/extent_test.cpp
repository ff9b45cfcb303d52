#include "tools/extent.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::extent {
namespace {

// Each element with attributes and a certain end as `<kind> <its text from its own tokens to
// its last>`, one a line.
std::string dump(const std::string& source) {
  lexer::SourceMap map;
  uint32_t file = map.add_file("lib.rs", source);
  Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, file);
  if (!tokens.ok()) return "lex error";
  const std::vector<lexer::Token>& t = tokens.value();
  Map grammar(map.file(file).text, t);
  static constexpr const char* kKinds[] = {"item", "let", "field", "variant", "arm"};
  std::string out;
  for (const Element& e : grammar.elements()) {
    if (!e.certain || e.start == e.first) continue;
    out += std::string(kKinds[size_t(e.kind)]) + " " +
           source.substr(t[e.start].begin, t[e.last].end - t[e.start].begin) + "\n";
  }
  return out;
}

TEST(Extent, FollowsTheGrammar) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"#[a] pub fn f() -> Foo<{ 1 }> where X: Tr<{ 2 }> { x } #[b] struct S<T = A<{ 3 }>>(T) "
       "where T: Fn(u8) -> u8; #[c] m!(x); #[d] m! {} x",
       "item pub fn f() -> Foo<{ 1 }> where X: Tr<{ 2 }> { x }\n"
       "item struct S<T = A<{ 3 }>>(T) where T: Fn(u8) -> u8;\n"
       "item m!(x);\n"
       "item m! {}\n"},
      {"struct S { #[a] pub a: HashMap<K, V>, #[b] b: fn(u8) -> u8 }",
       "field pub a: HashMap<K, V>,\nfield b: fn(u8) -> u8\n"},
      {"enum E { #[a] A(u8) = 1, #[b] B { #[c] x: u8 } }",
       "variant A(u8) = 1,\nvariant B { #[c] x: u8 }\nfield x: u8\n"},
      {"fn f() { #[a] let x = S { y: 1 }; #[b] g(); match x { #[c] A | B if y => { 1 } #[d] _ "
       "=> 2, } }",
       "let let x = S { y: 1 };\narm A | B if y => { 1 }\narm _ => 2,\n"},
      {"fn f() { let v = match x { #[a] A => 1, _ => 2 }; if a.b() { #[b] let y = 1; } }",
       "arm A => 1,\nlet let y = 1;\n"},
      {"fn f() { if { a } { #[a] let y = 1; } else { #[b] let z = 2; } }",
       "let let y = 1;\nlet let z = 2;\n"},
      // Nothing where the extent is not certain.
      {"fn f() { S { #[a] x: 1 }; m! { #[b] let y = 1; } unsafe { #[c] fn g() {} } }",
       "item fn g() {}\n"},
      // A metavariable inside an element does not move where it ends.
      {"macro_rules! m { ($x:expr) => { #[a] let y = $x; #[b] fn g() {} }; (#[c] fn h() {}) => "
       "{}; }",
       "let let y = $x;\nitem fn g() {}\n"},
      // What the matcher says of a metavariable counts; a repetition of items that have
      // attributes is one of items; a repetition among an element's own tokens, or a
      // metavariable that stands for the rest of it, leaves its end open.
      {"macro_rules! m { ($v:vis, $i:item, $b:block, $($t:tt)*) => { #[a] $v fn f() {} #[b] $i fn "
       "g() {} #[c] fn h() $b fn k() {} #[d] const C: u8 = $($t)*; $( #[e] pub const $t: u8 = 1; "
       ")* "
       "#[f] struct S { #[g] a: Vec<$($t),*>, #[h] b: u8 } }; }",
       "item $v fn f() {}\nitem pub const $t: u8 = 1;\nitem struct S { #[g] a: Vec<$($t),*>, #[h] "
       "b: "
       "u8 }\nfield b: u8\n"},
      {"#[a] union = 1; #[b] default fn f() {} #[c] const fn g() {}",
       "item default fn f() {}\nitem const fn g() {}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.source), c.expected) << c.source;
}

TEST(Extent, TellsPlaces) {
  struct Case {
    const char* source;
    // The text whose first token's place is asked.
    const char* at;
    Place expected;
  } cases[] = {
      {"fn f() { x }", "x", Place::Statements},
      {"struct S { x: u8 }", "x", Place::Fields},
      {"struct S(u8);", "u8", Place::TupleFields},
      {"enum E { A }", "A", Place::Variants},
      {"fn f() { match y { A => 1 } }", "A", Place::Arms},
      {"macro_rules! m { (x) => { y } }", "x", Place::Matcher},
      {"macro_rules! m { ((x)) => { y } }", "x", Place::Matcher},
      {"macro_rules! m { (x) => { y } }", "y", Place::Transcriber},
      {"m! { x }", "x", Place::MacroArguments},
      {"fn f(x: u8) {}", "x", Place::Parameters},
      {"mod m { x }", "x", Place::Items},
      {"x", "x", Place::Items},
  };
  for (const Case& c : cases) {
    std::string source = c.source;
    lexer::SourceMap map;
    uint32_t file = map.add_file("lib.rs", source);
    Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, file);
    ASSERT_TRUE(tokens.ok()) << c.source;
    Map grammar(map.file(file).text, tokens.value());
    size_t offset = source.find(c.at);
    uint32_t i = 0;
    while (tokens.value()[i].begin != offset) ++i;
    EXPECT_EQ(int(grammar.place_of(i)), int(c.expected)) << c.source << " at " << c.at;
  }
}

}  // namespace
}  // namespace tolvane::extent

namespace tolvane::extent {
namespace {

// The grammar's answers for a view: every attribute's target and every group's place, by index,
// and the elements.
std::string answers(const Vec<syntax::Token>& view) {
  grammar::Map map(view);
  std::string out;
  for (uint32_t i = 0; i < view.size(); ++i) {
    if (map.target(i) != grammar::Target::None)
      out += "t" + std::to_string(i) + "=" + std::to_string(int(map.target(i))) + " ";
    if (view[i].kind == syntax::Kind::Open) {
      out += "p" + std::to_string(i) + "=" + std::to_string(int(map.place_of_group(i))) + " ";
    }
  }
  for (const Element& e : map.elements()) {
    out += "e" + std::to_string(e.first) + "-" + std::to_string(e.last) + (e.certain ? " " : "? ");
  }
  return out;
}

// Every field of every token of a view, one token a word: kind, then the character and spacing
// of a punct, the word of an identifier or lifetime, the delimiter and partner of a group's ends.
std::string fields(const Vec<syntax::Token>& view) {
  static constexpr const char* kKinds[] = {"ident", "literal", "punct", "lifetime",
                                           "doc",   "open",    "close"};
  std::string out;
  for (const syntax::Token& t : view) {
    out += kKinds[size_t(t.kind)];
    switch (t.kind) {
      case syntax::Kind::Punct:
        out += std::string(":") + t.ch + (t.flag ? "+" : "");
        break;
      case syntax::Kind::Ident:
      case syntax::Kind::Lifetime:
        out +=
            ":" + std::string(t.word().data(), t.word().size()) + "#" + std::to_string(int(t.key));
        break;
      case syntax::Kind::Open:
      case syntax::Kind::Close:
        out += std::string(":") + (t.ch == 0 ? '0' : t.ch) + std::to_string(t.partner());
        break;
      default:
        break;
    }
    out += " ";
  }
  return out;
}

// A lexed file and the same text as the host's trees give the same view, field for field, and
// the same answers: the plug-in and the tools read Rust through one grammar.
TEST(Extent, LexedTextAndHostTreesAgree) {
  const char* sources[] = {
      "#[tolvane::gated] struct S<'a, #[g] T> { #[g] pub a: &'a HashMap<K, V>, #[g] b: fn(u8) "
      "-> u8 }",
      "#[g] fn f(#[g] x: u8) -> Arr<{ 1 }> where T: Tr { #[g] let y = S { #[g] a, b: 1 }; match "
      "unsafe { X } { #[g] 3 => |a, b| a, _ => { 2 }.len() } #[g] m! { x } #[g] x += 1; "
      "'l: loop { break 'l; } (#[g] a + b, [#[g] 1, 2]) }",
      "macro_rules! m { ($v:vis $($f:ident),*) => { $(#[$m])* #[g] $v fn k() {} struct W { $(pub "
      "$f: u8,)* #[g] pub e: u8 } }; } enum E { #[g] A = 1 << 2, B { x: u8 } }",
      "fn f() { for _x in a.union(b) { #[g] { n += 1; } } let c = |x| #[g] x; a < #[g] b; }",
  };
  for (const char* source : sources) {
    lexer::SourceMap map;
    const uint32_t file = map.add_file("lib.rs", source);
    Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, file);
    ASSERT_TRUE(tokens.ok()) << source;
    const std::string lexed = answers(view(map.file(file).text, tokens.value()));
    Result<TokenStream> trees = lexer::lex(map, file);
    ASSERT_TRUE(trees.ok()) << source;
    syntax::Trees host;
    syntax::flatten(trees.value(), host);
    ASSERT_EQ(host.tokens.size(), tokens.value().size()) << source;
    EXPECT_EQ(fields(host.tokens), fields(view(map.file(file).text, tokens.value()))) << source;
    EXPECT_EQ(answers(host.tokens), lexed) << source;
  }
}

}  // namespace
}  // namespace tolvane::extent
