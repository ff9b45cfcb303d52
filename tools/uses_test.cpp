/*
 * These tests run small Rust sources through the use finder and compare what comes back, rendered
 * as text, with tables of expected strings. For four of them `find_in` does the whole run: it
 * lexes the source, adds the imports to the names, finds the uses and prints each one. The order
 * matters, because finding a use under an imported name needs the names already filled in. The
 * last two tests lex and find on their own, with default names, and pass the single use they
 * expect on to `read` or `selector_args`. Each case lexes its source afresh, so no case depends on
 * another.
 */
#include "tools/uses.h"

#include <gtest/gtest.h>

#include <string>

#include "source/lexer.h"
#include "testing/lexed.h"

namespace tolvane::uses {
namespace {

using imports::Binding;
using imports::Exports;
using imports::Names;

// Each use as `<name> [<args>] @ <the source its call site covers>`, joined by ` | `.
std::string find_in(const std::string& source, Names names = Names()) {
  test::Lexed lexed(source);
  // These names refer to parts of `lexed`, which therefore has to live as long as they are used.
  auto& [map, file, tokens] = lexed;
  // The failure is returned as text, so a source that does not lex cannot pass for one without
  // uses, whose result is the empty string.
  if (!tokens.ok()) return "lex error: " + std::string(tokens.error().msg);
  // The whole file's imports are gathered before any use is looked up, so `#[since(1.0)] fn g() {}
  // use tolvane::since;` is found although the import comes last. The call has no `imports::`
  // because argument-dependent lookup finds it through `names`, which is this function's own copy.
  add_imports(map, file, tokens.value(), names);
  std::string out;
  for (const Use& u : find(map, file, tokens.value(), names)) {
    // `begin` and `end` are spans of single tokens. Both must be known to `map`, as their
    // locations are dereferenced directly.
    const lexer::Location* b = map.find(u.begin);
    // The first token's location, stretched to the end of the last one, covers the source between
    // them. For `#[tolvane::since(1.34)]` it runs from `#` to `]`; inside `cfg_attr` it covers
    // just `tolvane::since(1.34)`.
    lexer::Location whole = *b;
    whole.end = map.find(u.end)->end;
    if (!out.empty()) out += " | ";
    // The arguments are printed from their tokens and the call site from the source, so their
    // spacing differs: `since(1.34), inline` appears as `since (1.34) , inline` in the brackets
    // but unchanged after the `@`. A `?` follows the name of an unsure use.
    out += u.name + (u.unsure ? "?" : "") + " [" + std::string(dump(u.args)) + "] @ " +
           std::string(map.text(whole));
  }
  return out;
}

// The names start out as the default, so a source reaches the plug-in by `tolvane` or by what it
// imports itself. Several rows hold more than one use, which also pins the order: in the nested
// `cfg_attr` row the inner `any` comes before the outer `beta`, as in the source.
TEST(Uses, FindsEveryFormOfUse) {
  struct Case {
    const char* source;
    // Empty where nothing may be found. The name in front is the plug-in's, not the source's:
    // `#[a(stable, inline)]` under `attr as a` is expected as `attr`.
    const char* expected;
  } cases[] = {
      {"#[tolvane::since(1.34)] fn f() {}", "since [1.34] @ #[tolvane::since(1.34)]"},
      {"#[::tolvane::stable] fn f() {}", "stable [] @ #[::tolvane::stable]"},
      {"#[tolvane::stable()] fn f() {}", "stable [] @ #[tolvane::stable()]"},
      {"#![tolvane::nightly]", "nightly [] @ #![tolvane::nightly]"},
      {"#[tolvane::since[1.34]] #[tolvane::before{1.34}] fn f() {}",
       "since [1.34] @ #[tolvane::since[1.34]] | before [1.34] @ #[tolvane::before{1.34}]"},
      {"#[tolvane :: not(beta)] struct S;", "not [beta] @ #[tolvane :: not(beta)]"},
      {"#[tolvane::attr(since(1.34), inline)] fn f() {}",
       "attr [since (1.34) , inline] @ #[tolvane::attr(since(1.34), inline)]"},
      {"#[cfg_attr(feature = \"x\", tolvane::since(1.34), inline)] fn f() {}",
       "since [1.34] @ tolvane::since(1.34)"},
      {"#[cfg_attr(a, cfg_attr(b, ::tolvane::any(stable, beta)), tolvane::beta)] fn f() {}",
       "any [stable , beta] @ ::tolvane::any(stable, beta) | beta [] @ tolvane::beta"},
      {"fn f() -> bool { tolvane::cfg!(stable) && ::tolvane::cfg!{beta} }",
       "cfg [stable] @ tolvane::cfg!(stable) | cfg [beta] @ ::tolvane::cfg!{beta}"},
      {"mod m { impl S { #[tolvane::all()] fn f() { let _ = [tolvane::cfg![all()]]; } } }",
       "all [] @ #[tolvane::all()] | cfg [all ()] @ tolvane::cfg![all()]"},
      {"macro_rules! m { () => { #[tolvane::since(1.34)] fn f() {} } }",
       "since [1.34] @ #[tolvane::since(1.34)]"},
      // Not the plug-in's, or not final tokens.
      {"macro_rules! m { ($v:tt) => { #[tolvane::since($v)] fn f() {} tolvane::cfg!($v) } }", ""},
      {"fn f() { foo::tolvane::cfg!(stable); crate::tolvane::cfg!(stable); }", ""},
      {"fn f() { <T>::tolvane::cfg!(stable); tolvane::cfg(stable); tolvane::cfg!; }", ""},
      {"#[crate::tolvane::since(1.34)] #[tolvane::Since(1.34)] #[tolvane::cfg(stable)] fn f() {}",
       ""},
      {"#[tolvane::since = \"1.34\"] #[tolvane::since(1.34) x] #[tolvane: :since(1.34)] fn f() {}",
       ""},
      {"#[doc = \"#[tolvane::since(1.34)]\"] /// tolvane::cfg!(stable)\nfn f() {}", ""},
      {"#[tolvane] #[tolvane::] #[::tolvane] fn f() {}", ""},
      // Imports: of macros, renamed or not, and of the crate under another name.
      {"use tolvane::since; #[since(1.34)] fn f() {}", "since [1.34] @ #[since(1.34)]"},
      {"use tolvane::{attr as a, cfg}; #[a(stable, inline)] fn f() { cfg!(beta); }",
       "attr [stable , inline] @ #[a(stable, inline)] | cfg [beta] @ cfg!(beta)"},
      {"use tolvane as tv; #[tv::since(1.34)] fn f() { tv::cfg!(beta); }",
       "since [1.34] @ #[tv::since(1.34)] | cfg [beta] @ tv::cfg!(beta)"},
      {"extern crate tolvane as tv; use tv::{self as t2, nightly as n}; #[t2::beta] #[n] fn f() {}",
       "beta [] @ #[t2::beta] | nightly [] @ #[n]"},
      {"use ::tolvane::*; fn g() { #[before(1.2)] fn f() { let _ = cfg!(stable); } }",
       "before [1.2] @ #[before(1.2)] | cfg [stable] @ cfg!(stable)"},
      {"pub use tolvane::{since}; #[cfg_attr(x, since(1.1))] fn f() {}",
       "since [1.1] @ since(1.1)"},
      // Not imported from the plug-in, or not a path to its macro.
      {"use other::since; #[since(1.34)] fn f() { cfg!(unix); x.cfg!(y); }", ""},
      {"use tolvane::since as _; use tolvane::inner::since as s; #[s(1.3)] #[_(1.3)] fn f() {}",
       ""},
      {"use tolvane::since; #[::since(1.3)] #[x::since(1.3)] fn f() {}", ""},
  };
  for (const Case& c : cases) {
    // The source is added to the message because all rows fail on this same line; the rows after a
    // failed one still run.
    EXPECT_EQ(find_in(c.source), c.expected) << c.source;
  }
}

// An import counts where Rust resolves it: in its module or block and the blocks inside, not in
// the modules inside; an import of the same name nearer to the use hides it. `?` marks a use
// that only rustc can tell apart from another crate's.
TEST(Uses, ImportsCountInTheirScope) {
  // Many rows differ from a neighbour in one respect, so they are best changed together. `use
  // tolvane::since;` reaches a use inside `fn f` but not one inside `mod m`; with `use super::*;`
  // in the module it does, and through two modules only when both have that glob.
  struct Case {
    const char* source;
    // `since?` is expected where a second glob could also supply the name. A path written out as
    // `tolvane::since` stays certain beside the same `use other::*;`.
    const char* expected;
  } cases[] = {
      {"mod a { use tolvane::before; #[before(1.60)] fn old() {} }\n"
       "mod b { use myattrs::before; #[before(1.0)] pub fn live() {} }",
       "before [1.60] @ #[before(1.60)]"},
      {"use tolvane::since; mod m { #[since(1.0)] fn f() {} }", ""},
      {"use tolvane::since; mod m { fn f() { #[since(1.0)] fn g() {} } }", ""},
      {"use tolvane::since; fn f() { #[since(1.0)] fn g() {} { #[since(1.1)] fn h() {} } }",
       "since [1.0] @ #[since(1.0)] | since [1.1] @ #[since(1.1)]"},
      {"use tolvane::since; impl S { fn f() { #[since(1.0)] fn g() {} } }",
       "since [1.0] @ #[since(1.0)]"},
      {"use tolvane::since; fn f() { use other::since; #[since(1.0)] fn g() {} }", ""},
      {"use other::since; fn f() { use tolvane::since; #[since(1.0)] fn g() {} }",
       "since [1.0] @ #[since(1.0)]"},
      {"fn f() { use tolvane::since; } #[since(1.0)] fn g() {}", ""},
      {"#[since(1.0)] fn g() {} use tolvane::since;", "since [1.0] @ #[since(1.0)]"},
      {"mod m { use tolvane as tv; } #[tv::since(1.0)] fn f() {}", ""},
      {"use tolvane as tv; mod m { #[tv::since(1.0)] fn f() { tv::cfg!(beta); } }", ""},
      {"use tv::since; use tolvane as tv; #[since(1.0)] fn f() {}", "since [1.0] @ #[since(1.0)]"},
      {"mod m { use tolvane::cfg; } fn f() { cfg!(unix); }", ""},
      {"mod m { use tolvane::cfg; fn f() { cfg!(unix); } }", "cfg [unix] @ cfg!(unix)"},
      // A glob import loses to a name imported by name, and another glob beside it leaves only
      // rustc to tell.
      {"use tolvane::*; use other::since; #[since(1.0)] #[before(1.0)] fn f() {}",
       "before [1.0] @ #[before(1.0)]"},
      {"use other::*; use tolvane::since; #[since(1.0)] fn f() {}", "since [1.0] @ #[since(1.0)]"},
      {"use tolvane::*; use other::*; #[since(1.0)] fn f() {}", "since? [1.0] @ #[since(1.0)]"},
      {"use tolvane::*; fn f() { use other::*; #[since(1.0)] fn g() {} }",
       "since? [1.0] @ #[since(1.0)]"},
      {"use tolvane::since; fn f() { use other::*; #[since(1.0)] fn g() { cfg!(x); } }",
       "since? [1.0] @ #[since(1.0)]"},
      {"use tolvane::*; fn f() { use other::*; #[tolvane::since(1.0)] fn g() {} }",
       "since [1.0] @ #[tolvane::since(1.0)]"},
      // `use super::*;` brings what the parent module binds, and only that.
      {"use tolvane::since; mod tests { use super::*; #[since(1.0)] fn f() {} }",
       "since [1.0] @ #[since(1.0)]"},
      {"use tolvane::*; mod tests { use super::*; #[before(1.0)] fn f() {} }",
       "before [1.0] @ #[before(1.0)]"},
      {"use other::since; mod tests { use super::*; #[since(1.0)] fn f() {} }", ""},
      {"mod tests { use super::*; #[since(1.0)] fn f() {} }", ""},
      {"use tolvane::since; mod a { mod b { use super::*; #[since(1.0)] fn f() {} } }", ""},
      {"use tolvane::since; mod a { use super::*; mod b { use super::*; #[since(1.0)] fn f() {} } "
       "}",
       "since [1.0] @ #[since(1.0)]"},
      {"use super::*; #[since(1.0)] fn f() {} use tolvane::since;", "since [1.0] @ #[since(1.0)]"},
      {"use tolvane::*; use super::*; #[since(1.0)] fn f() {}", "since? [1.0] @ #[since(1.0)]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_in(c.source), c.expected) << c.source;
  }
}

// Inside `#[tolvane::gated]` the gates are the paths it reads: `<prefix>::<macro>` and
// `::<prefix>::<macro>` under the prefix it is given, `tolvane` by default; a bare imported
// name is not one there. `gated` itself is no gate.
TEST(Uses, KnowsTheGatesOfGatedItems) {
  // The prefix comes from the argument of `gated`, not from the path `gated` is called by. With
  // `#[tv::gated(tv)]` the gate `tv::since` counts and `tolvane::since` does not; with a plain
  // `#[tv::gated]` the prefix is still `tolvane`, so `tv::since` is not found.
  struct Case {
    const char* source;
    // The restriction covers attributes within the gated item: `cfg!` in its body is still found,
    // and after the item an imported `#[since(1.2)]` counts again.
    const char* expected;
  } cases[] = {
      {"#[tolvane::gated] fn f() {} #[::tolvane::gated] struct S;", ""},
      {"use tolvane::since;\n"
       "#[tolvane::gated] struct S { #[tolvane::since(1.0)] a: u32, #[since(1.1)] b: u32 }\n"
       "#[since(1.2)] fn g() {}",
       "since [1.0] @ #[tolvane::since(1.0)] | since [1.2] @ #[since(1.2)]"},
      {"use tolvane as tv;\n"
       "#[tv::gated(tv)] enum E { #[tv::since(1.0)] A, #[::tv::before(1.1)] B, "
       "#[tolvane::since(1.2)] C, #[tv::attr(stable, doc = \"x\")] D }",
       "since [1.0] @ #[tv::since(1.0)] | before [1.1] @ #[::tv::before(1.1)] | "
       "attr [stable , doc = \"x\"] @ #[tv::attr(stable, doc = \"x\")]"},
      {"#[tolvane::gated] struct S { #[::tolvane::since(1.0)] a: u8, #[tv::since(1.1)] b: u8 }",
       "since [1.0] @ #[::tolvane::since(1.0)]"},
      {"use tolvane as tv; #[tv::gated] fn f() { #[tv::since(1.0)] let x = 1; }", ""},
      {"macro_rules! m { () => { #[$crate::__tv::gated($crate::__tv)] fn f(x: u8) {\n"
       "  match x { #[$crate::__tv::since(1.0)] 0 => {} _ => {} } } } }",
       "since [1.0] @ #[$crate::__tv::since(1.0)]"},
      {"use tolvane::gated; #[gated] #[derive(Debug)] const X: S = S { #[tolvane::since(1.0)] a: "
       "1 };\n#[tolvane::since(1.1)] fn g() {}",
       "since [1.0] @ #[tolvane::since(1.0)] | since [1.1] @ #[tolvane::since(1.1)]"},
      {"use tolvane::since; mod m { #[tolvane::gated] fn f() {} } #[since(1.0)] fn g() {}",
       "since [1.0] @ #[since(1.0)]"},
      {"#[tolvane::gated] fn f() -> bool { tolvane::cfg!(beta) }",
       "cfg [beta] @ tolvane::cfg!(beta)"},
      // A gated item ends where the grammar says: braces in its signature do not end it, so a
      // gate in each of two identical bodies is found twice.
      {"#[tolvane::gated] fn f() -> Arr<{ 1 }> { #[tolvane::since(1.0)] let x = 1; }\n"
       "#[tolvane::gated] fn f() -> Arr<{ 1 }> { #[tolvane::since(1.0)] let x = 1; }",
       "since [1.0] @ #[tolvane::since(1.0)] | since [1.0] @ #[tolvane::since(1.0)]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_in(c.source), c.expected) << c.source;
  }
}

// Paths through the package's own re-exports: `__tv` at the crate root is tolvane, `inner::s`
// is its `since`.
TEST(Uses, FollowsThePackagesReexports) {
  struct Case {
    // The module the source is taken to stand in, which `self::` and `super::` start from. From
    // `sub`, `super::__tv` is the root's `__tv` and is found, while `self::__tv` would be
    // `sub::__tv`, which nothing exports.
    std::vector<std::string> module;
    // `$crate` in the path does not rule a use out; a `$` in its arguments, as in `since($v)`,
    // does.
    const char* source;
    const char* expected;
  } cases[] = {
      {{},
       "#[crate::__tv::since(1.0)] #[self::__tv::beta] fn f() {}",
       "since [1.0] @ #[crate::__tv::since(1.0)] | beta [] @ #[self::__tv::beta]"},
      {{"a", "b"},
       "macro_rules! m { () => { #[$crate::__tv::since(1.0)] fn f() {} } }",
       "since [1.0] @ #[$crate::__tv::since(1.0)]"},
      {{},
       "macro_rules! m { () => { const X: bool = $crate::__tv::cfg!(beta); } }",
       "cfg [beta] @ $crate::__tv::cfg!(beta)"},
      {{},
       "mod m { #[super::__tv::since(1.0)] #[self::__tv::since(1.1)] fn f() {} }",
       "since [1.0] @ #[super::__tv::since(1.0)]"},
      {{"sub"},
       "#[super::__tv::since(1.0)] #[super::inner::s(1.1)] #[self::__tv::since(1.2)] fn f() {}",
       "since [1.0] @ #[super::__tv::since(1.0)] | since [1.1] @ #[super::inner::s(1.1)]"},
      {{},
       "#[inner::s(1.0)] #[crate::inner::s(1.1)] #[other::s(1.2)] fn f() {}",
       "since [1.0] @ #[inner::s(1.0)] | since [1.1] @ #[crate::inner::s(1.1)]"},
      {{},
       "use crate::__tv::since as s2; use crate::__tv as t; #[s2(1.0)] #[t::beta] fn f() {}",
       "since [1.0] @ #[s2(1.0)] | beta [] @ #[t::beta]"},
      // Not final tokens, or no path to the plug-in.
      {{}, "macro_rules! m { ($v:tt) => { #[$crate::__tv::since($v)] fn f() {} } }", ""},
      {{}, "#[crate::__tv::since::x(1.0)] #[crate::__tv(1.0)] #[::__tv::since(1.0)] fn f() {}", ""},
      {{}, "#[crate::inner::__tv::since(1.0)] #[super::__tv::since(1.0)] fn f() {}", ""},
      {{}, "fn f() { x::crate::__tv::cfg!(beta); $x::__tv::cfg!(beta); }", ""},
  };
  for (const Case& c : cases) {
    Names names;
    // An empty path is the crate root, from which `super::` leads nowhere.
    names.module_path = c.module;
    // This stands for the whole crate, so a macro name must follow it: `crate::__tv::since(1.0)`
    // is a use, `crate::__tv(1.0)` is not.
    Binding crate{"__tv", Binding::To::Crate, {}, false};
    // This is the macro itself under another name, so `inner::s(1.0)` is complete and is reported
    // as `since`.
    Binding since{"s", Binding::To::Macro, "since", false};
    // Copies of `names` share this table through the pointer, including the copy `find_in` takes.
    auto exports = std::make_shared<Exports>();
    exports->add({}, crate);
    // Each binding belongs to one module only. `super::inner::s` from `sub` goes up to the root,
    // then to `inner`, and finds `s`; `crate::inner::__tv::since` finds nothing, as `__tv` is
    // bound at the root alone.
    exports->add({"inner"}, since);
    names.exports = exports;
    EXPECT_EQ(find_in(c.source, names), c.expected) << c.source;
  }
}

// The selector as the entry point rebuilds it, or the error it would report.
TEST(Uses, ReadsAsTheEntryPointsDo) {
  // Empty parentheses count as none: `stable()` reads like `stable` and is fine, while `any()`
  // becomes a bare `any` and fails for want of a `(`, just as `since` without arguments does.
  struct Case {
    const char* source;
    // Either `ok`, with ` const` when the use inserts it, or the message and the source text of
    // the token it points at.
    const char* expected;
  } cases[] = {
      {"#[tolvane::since(1.34)]", "ok"},
      {"#[tolvane::stable()]", "ok"},
      {"#[tolvane::since]", "expected `(` after `since` @call site"},
      {"#[tolvane::beta(1.34)]", "unexpected token @call site"},
      {"#[tolvane::any()]", "expected `(` after `any` @call site"},
      {"#[tolvane::since(1.34, 1.35)]", "unexpected token @1.35"},
      {"#[tolvane::attr(stable, const)]", "ok const"},
      {"#[tolvane::attr(stable, inline, const)]", "ok"},
      {"#[tolvane::attr(stable)]", "expected `,` @call site"},
      {"#[tolvane::attr(stable,)]", "expected one or more attrs @call site"},
      {"#[tolvane::attr(stable const)]", "expected `,` @const"},
      {"#[tolvane::attr(nope, inline)]",
       "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all` @nope"},
      {"tolvane::cfg!(stable beta)", "unexpected token @beta"},
      {"tolvane::cfg!()",
       "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all` @call "
       "site"},
  };
  for (const Case& c : cases) {
    test::Lexed lexed(c.source);
    auto& [map, file, tokens] = lexed;
    // An assertion ends the whole test here, since `tokens.value()` below needs a successful
    // result.
    ASSERT_TRUE(tokens.ok()) << c.source;
    // No imports are added, so these sources have to spell out `tolvane::`.
    std::vector<Use> found = find(map, file, tokens.value());
    // Checked before `found[0]` is touched; a row must hold exactly one use.
    ASSERT_EQ(found.size(), 1u) << c.source;
    // The date is fixed so that the result does not depend on the day of the run. It could show
    // only in the message for a malformed date, which no row provokes.
    Reading r = read(found[0], Date{2025, 2, 25});
    std::string got;
    if (r.selector.ok()) {
      // `const` counts when it stands alone after the selector: `attr(stable, const)` gives `ok
      // const`, `attr(stable, inline, const)` only `ok`.
      got = r.inserts_const ? "ok const" : "ok";
    } else {
      // An error at the call site has Span 0, which has no location in the map, so the null result
      // is an expected answer here. An error on a real token has one: `since(1.34, 1.35)` is
      // reported at `1.35`.
      const lexer::Location* at = map.find(r.selector.error().begin);
      got = std::string(r.selector.error().msg) + " @" +
            (at ? std::string(map.text(*at)) : "call site");
    }
    EXPECT_EQ(got, c.expected) << c.source;
  }
}

// A comma inside a group does not end the selector, so `attr(any(stable, beta), inline)` yields
// all of `any (stable , beta)`. For macros other than `attr` a top-level comma is part of the
// selector's arguments and is kept.
TEST(Uses, SelectorArgsStopAtTheCommaOfAttr) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"#[tolvane::attr(any(stable, beta), inline)]", "any (stable , beta)"},
      {"#[tolvane::attr(stable)]", "stable"},
      {"#[tolvane::any(stable, beta)]", "stable , beta"},
      {"tolvane::cfg!(not(beta))", "not (beta)"},
  };
  for (const Case& c : cases) {
    test::Lexed lexed(c.source);
    auto& [map, file, tokens] = lexed;
    ASSERT_TRUE(tokens.ok()) << c.source;
    std::vector<Use> found = find(map, file, tokens.value());
    ASSERT_EQ(found.size(), 1u) << c.source;
    // For a selector attribute the result lacks the macro's name: `#[tolvane::any(stable, beta)]`
    // gives `stable , beta`, and whoever needs the full selector has to put `any` and the
    // parentheses back.
    EXPECT_EQ(dump(selector_args(found[0])), c.expected) << c.source;
  }
}

}  // namespace
}  // namespace tolvane::uses
