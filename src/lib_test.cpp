/*
 * Runs the entry points listed in kMacros on lexed source text and compares textual dumps of what
 * they return. The tables go through call(), which finds a macro by name, passes it arguments and,
 * for an attribute, an item, and shortens two frequent results to "keep" and "drop". The number
 * after `@` in a dump is a token's span: arguments are lexed from 1, the item from 100, and 0 is
 * the call site. The other tests call functions of lib directly.
 */
#include "src/lib.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

constexpr const char* kPrefix = "#@0 [allow@0 (clippy@0 :@0:@0 incompatible_msrv@0)@0]@0";
constexpr const char* kItem = "#[x] «pub» fn f() {}";
// A group takes its number before its contents do, though the dump prints it behind the closing
// delimiter: the bracket is 101 and the `x` in it 102.
constexpr const char* kItemDump = "#@100 [x@102]@101 «pub@104»@103 fn@105 f@106 ()@107 {}@108";

TEST(Registration, EveryMacroHasTheEntryPointOfItsKind) {
  for (const Macro& m : kMacros) {
    // Exactly one of the two pointers is set, the one `kind` names; call() picks by `kind` and
    // calls without a null check.
    const bool attribute = m.kind == MacroKind::Attribute;
    EXPECT_EQ(m.attribute != nullptr, attribute) << m.name;
    EXPECT_EQ(m.function != nullptr, !attribute) << m.name;
    EXPECT_FALSE(m.gate && !attribute) << m.name;
  }
}

// Calls the macro registered under `name` the way the host does, and renders its one output:
// "keep" (the item behind the prefix), "drop" (nothing), the whole dump otherwise.
std::string call(const char* name, const char* args, const Version& v) {
  for (const Macro& m : kMacros) {
    if (std::string(m.name) != name) continue;
    Source src;
    TokenStream input = src.lex(args, 1);
    TokenStream out = m.kind == MacroKind::Attribute
                          ? m.attribute(std::move(input), src.lex(kItem, 100), v, test::kToday)
                          : m.function(std::move(input), v, test::kToday);
    std::string shown(dump(out, true));
    // The match covers the spans and the invisible group around `pub` too, so "keep" means the
    // item came through token for token.
    if (m.kind == MacroKind::Attribute && shown == kPrefix + std::string(" ") + kItemDump) {
      return "keep";
    }
    return out.is_empty() ? "drop" : shown;
  }
  return "no macro " + std::string(name);
}

TEST(EntryPoints, EachEvaluatesItsOwnNameAgainstTheGivenVersion) {
  const Version stable = test::stable_v(85);
  const Version beta = test::beta_v(86);
  const Version nightly = test::nightly_v(87, 0, Date{2025, 1, 1});
  const Version dev = test::dev_v(88);
  struct Case {
    const char* name;
    const char* args;
    // The output on 1.85.0 stable, 1.86.0 beta, 1.87.0 nightly 2025-01-01 and 1.88.0 dev.
    std::string on[4];
  };
  // `since` includes its bound and `before` excludes it: with 1.86 the 1.86.0 beta keeps under the
  // first and drops under the second. A date counts as not reached on stable and beta, and as
  // passed on dev. A false `attr` returns the item without the prefix. A true one with `const`
  // puts the word before `fn` with its argument span, 5.
  const Case cases[] = {
      {"stable", "", {"keep", "drop", "drop", "drop"}},
      {"stable", "1.85", {"keep", "drop", "drop", "drop"}},
      {"beta", "", {"drop", "keep", "drop", "drop"}},
      {"nightly", "", {"drop", "drop", "keep", "keep"}},
      {"nightly", "2025-01-01", {"drop", "drop", "keep", "drop"}},
      {"since", "1.86", {"drop", "keep", "keep", "keep"}},
      {"since", "2025-01-01", {"drop", "drop", "keep", "keep"}},
      {"before", "1.86", {"keep", "drop", "drop", "drop"}},
      {"before", "2025-01-02", {"keep", "keep", "keep", "drop"}},
      {"not", "stable", {"drop", "keep", "keep", "keep"}},
      {"any", "beta, nightly", {"drop", "keep", "keep", "keep"}},
      {"all", "nightly, since(1.88)", {"drop", "drop", "drop", "keep"}},
      {"attr",
       "beta, must_use",
       {kItemDump,
        kPrefix + std::string(" #@0 [cfg_attr@0 (all@0 ()@0 ,@0 must_use@3)@0]@0 ") + kItemDump,
        kItemDump, kItemDump}},
      {"attr",
       "not(stable), const",
       {kItemDump,
        kPrefix + std::string(" #@100 [x@102]@101 pub@104 const@5 fn@105 f@106 ()@107 {}@108"),
        kPrefix + std::string(" #@100 [x@102]@101 pub@104 const@5 fn@105 f@106 ()@107 {}@108"),
        kPrefix + std::string(" #@100 [x@102]@101 pub@104 const@5 fn@105 f@106 ()@107 {}@108")}},
      {"cfg", "stable", {"true@0", "false@0", "false@0", "false@0"}},
      {"cfg", "nightly", {"false@0", "false@0", "true@0", "true@0"}},
      {"cfg", "since(1.87)", {"false@0", "false@0", "true@0", "true@0"}},
  };
  const Version versions[] = {stable, beta, nightly, dev};
  for (const Case& c : cases) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(call(c.name, c.args, versions[k]), c.on[k])
          << c.name << "(" << c.args << ") on " << test::to_string(versions[k]);
    }
  }
}

TEST(EntryPoints, NeverFailAndNeverEmitTheItemAfterAnError) {
  struct Case {
    const char* name;
    const char* args;
    std::string out;
  };
  // With empty arguments the error stands at 0, the call site. An error over several tokens puts
  // the first one's span on `compile_error` and `!` and the last one's on the group, so `a b`
  // gives 1 and 2.
  const Case cases[] = {
      {"since", "", "compile_error@0 !@0 {\"expected `(` after `since`\"@0}@0"},
      {"any", "", "compile_error@0 !@0 {\"expected `(` after `any`\"@0}@0"},
      {"beta", "1.34", "compile_error@0 !@0 {\"unexpected token\"@0}@0"},
      {"stable", "1.34 x", "compile_error@2 !@2 {\"unexpected token\"@2}@2"},
      {"since", "a b",
       "compile_error@1 !@1 {\"expected rustc release number like 1.85, or "
       "nightly date like 2024-09-05\"@2}@2"},
      {"attr", "",
       "compile_error@0 !@0 {\"expected one of `stable`, `beta`, `nightly`, "
       "`since`, `before`, `not`, `any`, `all`\"@0}@0"},
      {"attr", "stable", "compile_error@0 !@0 {\"expected `,`\"@0}@0"},
      {"attr", "stable,", "compile_error@0 !@0 {\"expected one or more attrs\"@0}@0"},
      {"attr", "stable, const, x", "compile_error@5 !@5 {\"unexpected token\"@5}@5"},
      {"cfg", "",
       "compile_error@0 !@0 {\"expected one of `stable`, `beta`, `nightly`, "
       "`since`, `before`, `not`, `any`, `all`\"@0}@0"},
      {"cfg", "stable beta", "compile_error@2 !@2 {\"unexpected token\"@2}@2"},
      {"cfg", "since", "compile_error@1 !@1 {\"expected `(` after `since`\"@1}@1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.name, c.args, test::stable_v(85)), c.out) << c.name << "(" << c.args << ")";
  }

  // `const` on an item without `fn`: only the error, at the `const` of the arguments.
  Source src;
  TokenStream args = src.lex("stable, const", 1);
  // `stable` is 1, the comma 2 and `const` 3, hence the 3; nothing numbered from 100 may show up.
  EXPECT_EQ(dump(lib::attr(std::move(args), src.lex("struct S;", 100), test::stable_v(85)), true),
            "compile_error@3 !@3 {\"only allowed on a fn item\"@3}@3");
}

TEST(EntryPoints, DefaultToTheHostCompilerVersion) {
  Source src;
  // No version is passed, so the outcome rests on the compiler the library takes as its host; the
  // expectations hold for a stable 1.85.
  EXPECT_EQ(dump(lib::cfg(src("since(1.85)"))), "true");
  EXPECT_EQ(dump(lib::cfg(src("since(1.86)"))), "false");
  EXPECT_EQ(dump(lib::cfg(src("stable"))), "true");
  EXPECT_TRUE(lib::beta(TokenStream(), src("fn f() {}")).is_empty());
  EXPECT_FALSE(lib::stable(TokenStream(), src("fn f() {}")).is_empty());
}

// The whole road through the entry points with nesting far beyond the limit.
TEST(EntryPoints, DeepNestingGivesACompileError) {
  constexpr size_t kDepth = 100000;
  TokenStream selector(Ident("stable", Span{1}));
  // Built from the inside out: a pass turns the selector s into `not(s)` within an invisible
  // group, which adds two levels of groups.
  for (size_t k = 0; k < kDepth; ++k) {
    TokenStream level(Ident("not", Span{2}));
    level.push(Group(Delimiter::Parenthesis, std::move(selector)));
    selector = TokenStream(Group(Delimiter::None, std::move(level)));
  }
  TokenStream copy = selector;
  EXPECT_EQ(dump(lib::cfg(std::move(selector)), true),
            "compile_error@2 !@2 {\"selector nested too deeply\"@2}@2");
  // Takes off the outer invisible group; the contents of the parentheses after `not` are what the
  // macro `not` gets as arguments. Span 2 in both errors is that of a `not`, while the innermost
  // `stable` has 1.
  std::vector<TokenTree> inner(copy.trees().at(0).group()->stream().trees());
  EXPECT_EQ(dump(lib::not_(inner.at(1).group()->stream(), TokenStream(), test::stable_v(85)), true),
            "compile_error@2 !@2 {\"selector nested too deeply\"@2}@2");
}

}  // namespace
}  // namespace tolvane
