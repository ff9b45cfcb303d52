// Hostile inputs replayed through the expansion fuzzer's property checks (fuzz/expand_check.h),
// and the heap staying flat across repeated expansions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "src/lib.h"
#include "testing/expand_check.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The two checks are nested because `__has_feature(...)` in the same condition would not parse for
// a compiler that lacks it.
#define TOLVANE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Covers compilers that announce AddressSanitizer with this macro instead. If both apply, the
// second definition is identical and therefore allowed.
#define TOLVANE_TEST_ASAN 1
#endif

namespace tolvane {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Each input is a fuzz input: the version line, the arguments line, then the item.
TEST(FuzzRegression, HostileInputsKeepEveryExpansionProperty) {
  struct Case {
    const char* name;
    std::string input;
  };
  // In `1.85.0\n\nfn f() {}` the arguments line is empty, but its line break must stay or the item
  // would be read as arguments. `\xC2\xAB` is the UTF-8 form of «, which opens an invisible group.
  // Many rows leave their groups unclosed, and some hold bytes that are not valid UTF-8.
  const Case cases[] = {
      {"selector one level past the nesting limit",
       "1.85.0\n" + repeat("not(", 257) + "stable" + repeat(")", 257) + "\nfn f() {}"},
      {"selector at the nesting limit",
       "1.85.0\n" + repeat("any(", 255) + "stable" + repeat(")", 255) + "\nfn f() {}"},
      {"thousands of unclosed `all(`", "1.97.0-dev\n" + repeat("all(", 5000) + "\nfn f() {}"},
      {"deep parentheses in the arguments of `attr`",
       "1.85.0\nstable, " + repeat("(", 20000) + "\nfn f() {}"},
      {"deep invisible groups around the selector and the item",
       "1.85.0\n" + repeat("\xC2\xAB", 20000) + "stable, const" + "\n" + repeat("\xC2\xAB", 20000) +
           "pub fn f() {}"},
      {"deep invisible groups inside a bound",
       "1.97.0-nightly 2025-05-20\n" + repeat("\xC2\xAB", 3000) + "2025-05-20\nfn f() {}"},
      {"a `fn` below deep brackets is no top-level fn",
       "1.85.0\nstable, const\n" + repeat("[", 20000) + "fn" + "\n"},
      {"many top-level qualifiers before `fn`",
       "1.85.0\nstable, const\n" + repeat("unsafe async extern \"C\" ", 5000) + "fn f() {}"},
      {"`since` without its group, before a comma", "1.85.0\nsince, const\nfn f() {}"},
      {"the `before` name in its own message", "1.85.0\n\nfn f() {}"},
      {"numbers at the edges of the readers",
       "1.65535.65535\nany(since(1.65535.65535), before(1.65536), since(18446744073709551616-1-1),"
       " since(2999-12-31), nightly(3000-1-1))\nfn f() {}"},
      {"an unreadable version line", "\xFF\xFEnightly\x01\nnightly(0-0-0)\n\xC0\x80 fn"},
      {"`const` on items whose first `fn` is a pointer type's, under true and false selectors",
       "1.85.0\nany(stable, beta), const\npub static Y: fn() -> u32 = f; type T = fn();"},
      {"`const` on a struct where the selector is false", "1.85.0\nbeta, const\nstruct S;"},
      {"sums behind every pointer prefix after `fn`, and behind what only looks like one",
       "1.85.0\nstable, const\n«pub fn f»() -> &'a mut «dyn A + B»"
       " &mut 'a «A + B» *const mut ««A<B> + C»»"
       " &'a 'b «A + B» & «Fn() -> A + B»"},
      {"`$crate` in the arguments and the item",
       "1.85.0\nstable, $crate::x\n#[$crate::a] pub fn f() -> $crate::T { $crate::T }"},
      {"invalid UTF-8 and stray bytes in tokens",
       "1.85.0\nstable, \xE2\x82 \\ ` \x01\n\xF5\xFF fn \xED\xA0\x80() {}"},
  };
  for (const Case& c : cases) {
    // A non-empty result is the complaint itself, so comparing with "" prints it when a property
    // is broken.
    EXPECT_EQ(fuzz::check(c.input), "") << c.name;
  }
}

#if defined(__GLIBC__) && !defined(TOLVANE_TEST_ASAN)
// Under AddressSanitizer the allocator is ASan's own and LeakSanitizer does this job.
TEST(FuzzRegression, RepeatedExpansionsKeepTheHeapFlat) {
  struct Case {
    const char* name;
    std::string input;
  };
  // Covers expansions that succeed as well as ones that end in an error, since the two build and
  // release different data.
  const Case cases[] = {
      {"a kept item", "1.85.0\nsince(1.34)\npub fn f() -> u8 { 0 }"},
      {"an error with today's date", "1.85.0\nsince(x)\nfn f() {}"},
      {"const inserted", "1.85.0\nstable, const\npub unsafe extern \"C\" fn f() {}"},
      {"attributes applied", "1.85.0\nstable, inline, must_use\nfn f() {}"},
      {"an error deep in a list", "1.85.0\nany(stable, all(beta, not(x)))\nfn f() {}"},
  };
  for (const Case& c : cases) {
    // Decoded once, before the first reading, so the input's own memory is part of both readings
    // and cancels out.
    fuzz::Input in = fuzz::decode(c.input);
    auto expand_all = [&in] {
      for (const Macro& m : kMacros) {
        // `out` is destroyed at the end of each round, so memory still in use after the loop was
        // kept by something else.
        TokenStream out = m.kind == MacroKind::Attribute
                              ? m.attribute(in.args, in.item, in.version, fuzz::kToday)
                              : m.function(in.args, in.version, fuzz::kToday);
        // An attribute may expand to nothing, but a function-like macro must always produce some
        // tokens.
        EXPECT_FALSE(out.is_empty() && m.kind == MacroKind::FunctionLike);
      }
    };
    // Let every lazily made allocation of the process happen before measuring.
    for (int i = 0; i < 100; ++i) expand_all();
    // `uordblks` is the number of bytes that malloc has handed out and not got back.
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 500; ++i) expand_all();
    size_t after = mallinfo2().uordblks;
    // The 4096 bytes allow for small one-time changes, while steady growth adds up over the 500
    // rounds: 9 bytes lost per round already make 4500 and fail.
    EXPECT_LE(after, before + 4096)
        << c.name << ": " << before << " bytes in use before, " << after << " after";
  }
}
#endif

}  // namespace
}  // namespace tolvane
