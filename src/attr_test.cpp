/*
 * Checks how `attr::parse` splits its arguments and what `expand::try_attr` then makes of an item
 * for a given compiler version. Arguments are lexed with span ids from 1 and items with ids from
 * 100, so a dump shows where each token came from; tokens the expansion adds itself show 0.
 * Results and errors both become strings, so one comparison covers either outcome. The last test
 * counts how often a host's stream is resolved, which a dump can't show.
 */
#include "src/attr.h"

#include <gtest/gtest.h>

#include <string>

#include "src/expand.h"
#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

constexpr const char* kOneOf =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
// The attribute `#[allow(clippy::incompatible_msrv)]` as a dump, expected in front of the item
// whenever the selector is true and the expansion succeeds.
constexpr const char* kPrefix = "#@0 [allow@0 (clippy@0 :@0:@0 incompatible_msrv@0)@0]@0";

// "<selector>; const@<span id>" or "<selector>; attrs <tokens with spans>".
std::string shown(const Args& a) {
  std::string out = test::to_string(a.selector) + "; ";
  if (a.action.kind == AttrAction::Kind::InsertConst) {
    return out + "const@" + std::to_string(a.action.const_span.id);
  }
  return out + "attrs " + std::string(dump(a.action.attributes, true));
}

TEST(AttrParse, ArgumentGrammar) {
  struct Case {
    const char* args;
    std::string parsed;
    // The span id of the offending token where its text alone is ambiguous; else 0.
    uint32_t begin;
  };
  // Invisible groups use up an id even though they are dissolved: in `stable, «const»` the group
  // is 3, so `const` is 4. Only the bare word `const` picks that action; `r#const`, `Const`,
  // `"const"` and `(const)` are all taken as attributes. It also has to come first, so `inline,
  // const` is a list of attributes.
  const Case cases[] = {
      {"stable, const", "stable; const@3", 0},
      {"stable, const,", "stable; const@3", 0},
      {"stable, «const»", "stable; const@4", 0},
      {"stable, «const,»", "stable; const@4", 0},
      {"since(1.34), const", "since(1.34); const@5", 0},
      {"stable, inline", "stable; attrs inline@3", 0},
      {"stable, inline, const", "stable; attrs inline@3 ,@4 const@5", 0},
      {"stable, constant", "stable; attrs constant@3", 0},
      {"stable, Const", "stable; attrs Const@3", 0},
      {"stable, r#const", "stable; attrs r#const@3", 0},
      {"stable, \"const\"", "stable; attrs \"const\"@3", 0},
      {"stable, (const)", "stable; attrs (const@4)@3", 0},
      {"stable, inline, must_use", "stable; attrs inline@3 ,@4 must_use@5", 0},
      {"stable, inline,", "stable; attrs inline@3 ,@4", 0},
      {"stable, , inline", "stable; attrs ,@3 inline@4", 0},
      {"stable, «inline»", "stable; attrs inline@4", 0},
      {"stable, «repr(C)», «»", "stable; attrs repr@4 (C@6)@5 ,@7", 0},
      {"since(1.34), repr(packed)", "since(1.34); attrs repr@5 (packed@7)@6", 0},
      {"«stable», inline", "stable; attrs inline@4", 0},
      {"«stable,» inline", "stable; attrs inline@4", 0},
      {"all(), doc = \"x\"", "all(); attrs doc@4 =@5 \"x\"@6", 0},

      {"", kOneOf + std::string(" @ <call site>"), 0},
      {"foo, inline", kOneOf + std::string(" @ foo"), 0},
      {"since, x", "expected `(` @ ,", 0},
      {"any(stable beta), inline", "expected `,` @ beta", 0},
      {"stable", "expected `,` @ <call site>", 0},
      {"stable const", "expected `,` @ const", 0},
      {"stable; inline", "expected `,` @ ;", 0},
      {"stable(1.34) inline", "expected `,` @ inline", 0},
      {"stable,", "expected one or more attrs @ <call site>", 0},
      {"stable, «»", "expected one or more attrs @ <call site>", 0},
      {"stable, const, inline", "unexpected token @ inline", 0},
      {"stable, const,,", "unexpected token @ ,", 5},
      {"stable, const const", "unexpected token @ const", 4},
      {"stable, const inline", "unexpected token @ inline", 0},
      {"stable, const (x)", "unexpected token @ (x)", 0},
  };
  for (const Case& c : cases) {
    Source src;
    Result<Args> r = attr::parse(src.lex(c.args, 1), test::kToday);
    EXPECT_EQ(r.ok() ? shown(r.value()) : src.describe(r), c.parsed) << c.args;
    // In `stable, const const` the text `const` would fit either token; id 4 pins the error to the
    // second one.
    if (c.begin != 0 && !r.ok()) {
      EXPECT_EQ(r.error().begin, Span{c.begin}) << c.args;
    }
  }
}

TEST(TryAttr, ThreeOutcomes) {
  using test::beta_v;
  using test::nightly_v;
  using test::stable_v;
  // The group around `pub` takes id 100 and `pub` itself 101, so the dump tells whether the group
  // was kept or dissolved.
  constexpr const char* kFn = "«pub» fn f() {}";
  constexpr const char* kFnDump = "«pub@101»@100 fn@102 f@103 ()@104 {}@105";
  struct Case {
    const char* args;
    const char* item;
    Version version;
    std::string out;
  };
  // Applied attributes keep the ids they had in the arguments, and the item follows with its own.
  // For `const` the item is rewritten: `«pub» fn` becomes `pub@101 const@3 fn@102` without the
  // group, and `const` goes in after the visibility but before `unsafe`. An empty item is no error
  // for attributes; with a true selector the prefix and the `cfg_attr` still come out.
  const Case cases[] = {
      // False: the item as it came, with no prefix, whatever the action; but `const` on what is
      // no function is an error on every compiler.
      {"beta, inline", kFn, stable_v(85), kFnDump},
      {"beta, const", kFn, stable_v(85), kFnDump},
      {"beta, inline", "struct S;", stable_v(85), "struct@100 S@101 ;@102"},
      {"beta, const", "struct S;", stable_v(85), "only allowed on a fn item @ const"},
      {"stable, const", "struct S;", nightly_v(85, 0, Date{2025, 1, 1}),
       "only allowed on a fn item @ const"},
      {"stable, const", "type T = fn();", nightly_v(85, 0, Date{2025, 1, 1}),
       "only allowed on a fn item @ const"},
      {"beta, inline", "", stable_v(85), ""},
      // True with attributes: the prefix, then `#[cfg_attr(all(), …)]`, then the item with its
      // invisible groups intact.
      {"stable, inline, must_use", kFn, stable_v(85),
       kPrefix + std::string(" #@0 [cfg_attr@0 (all@0 ()@0 ,@0 inline@3 ,@4 must_use@5)@0]@0 ") +
           kFnDump},
      {"stable, inline,", kFn, stable_v(85),
       kPrefix + std::string(" #@0 [cfg_attr@0 (all@0 ()@0 ,@0 inline@3 ,@4)@0]@0 ") + kFnDump},
      {"beta, «repr(C)»", "struct S;", beta_v(85),
       kPrefix + std::string(" #@0 [cfg_attr@0 (all@0 ()@0 ,@0 repr@4 (C@6)@5)@0]@0 ") +
           "struct@100 S@101 ;@102"},
      {"stable, inline", "", stable_v(85),
       kPrefix + std::string(" #@0 [cfg_attr@0 (all@0 ()@0 ,@0 inline@3)@0]@0")},
      // True with `const`: the prefix and the rewritten function, or the error alone.
      {"stable, const", kFn, stable_v(85),
       kPrefix + std::string(" pub@101 const@3 fn@102 f@103 ()@104 {}@105")},
      {"since(1.34), const,", "unsafe fn f() {}", beta_v(85),
       kPrefix + std::string(" const@5 unsafe@100 fn@101 f@102 ()@103 {}@104")},
      {"stable, const", "struct S;", stable_v(85), "only allowed on a fn item @ const"},
      {"stable, «const»", "impl S { fn f() {} }", stable_v(85),
       "only allowed on a fn item @ const"},
  };
  for (const Case& c : cases) {
    // Adds the arguments, the item and the version to a failure anywhere in this pass of the loop,
    // including the assertion on `args`.
    SCOPED_TRACE(testing::Message() << "attr(" << c.args << ") on " << c.item << " with "
                                    << test::to_string(c.version));
    Source src;
    Result<Args> args = attr::parse(src.lex(c.args, 1), test::kToday);
    ASSERT_TRUE(args.ok()) << src.describe(args);
    // `take` hands the parsed arguments over to the expansion, so `args` isn't read after this.
    Result<TokenStream> out = expand::try_attr(args.take(), src.lex(c.item, 100), c.version);
    EXPECT_EQ(out.ok() ? std::string(dump(out.value(), true)) : src.describe(out), c.out);
  }
}

// The attribute form takes the item straight from its stream, not through the cursor, so a host
// item stays unresolved; the false selector hands the very same stream back, after reading up to
// the `fn` (the item's top level) for `const`.
TEST(TryAttr, HostItemsPassWithoutBeingResolved) {
  struct Case {
    const char* args;
    size_t pieces;
    int resolve_calls;
  };
  // A false selector returns the one host piece, and checking for `const` costs one resolve
  // without changing what is returned. A true selector with attributes gives five pieces: `#` and
  // a bracket group twice, then the host item.
  const Case cases[] = {{"beta, inline", 1, 0}, {"beta, const", 1, 1}, {"stable, inline", 5, 0}};
  for (const Case& c : cases) {
    Source src;
    // Made anew for each case, so `resolve_calls` counts that case alone.
    test::FakeHost host;
    HostRef ref = host.add(src.lex("«pub» fn f() {}", 100));
    Result<Args> args = attr::parse(src.lex(c.args, 1), test::kToday);
    ASSERT_TRUE(args.ok());
    Result<TokenStream> out =
        expand::try_attr(args.take(), TokenStream::from_host(ref), test::stable_v(85));
    ASSERT_TRUE(out.ok()) << c.args;
    EXPECT_EQ(host.resolve_calls, c.resolve_calls) << c.args;
    ASSERT_EQ(out.value().pieces().size(), c.pieces) << c.args;
    // The item comes last, after any attributes, and must still be the same handle, not a copy of
    // its tokens. The size check above guarantees that there is a last piece.
    const HostRef* last = out.value().pieces().back().host_ref();
    ASSERT_NE(last, nullptr) << c.args;
    EXPECT_EQ(last->handle, ref.handle) << c.args;
  }
}

}  // namespace
}  // namespace tolvane
