/*
 * Checks that `lib::stable` with empty arguments puts the lint's allow attribute before the item.
 */
#include <gtest/gtest.h>

#include "src/lib.h"

namespace tolvane {
namespace {

TEST(Smoke, StableKeepsItem) {
  TokenStream item(Ident("fn", Span{1}));
  TokenStream out = lib::stable(TokenStream(), item);
  EXPECT_EQ(dump(out), "# [allow (clippy :: incompatible_msrv)] fn");
}

}  // namespace
}  // namespace tolvane
