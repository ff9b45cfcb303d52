// Which items the eight selector attributes keep. Every case puts `KEPT = true` behind the
// attribute in a module of its own, where a glob import supplies `KEPT = false` should the
// attribute drop the item; the assertion compares with the harness's own verdict, the cfg `tv`.
// The harness fills in the @...@ values around the compiler's own version and date.
#![allow(dead_code)]

mod absent {
    pub const KEPT: bool = false;
}

macro_rules! case {
    ($name:ident, tv = $sel:tt, #[$($attr:tt)*]) => {
        mod $name {
            #[allow(unused_imports)]
            pub use crate::absent::*;
            #[$($attr)*]
            pub const KEPT: bool = true;
        }
        const _: () = assert!($name::KEPT == cfg!(tv = $sel));
    };
}

// Channels.
case!(stable, tv = "stable", #[tolvane::stable]);
case!(stable_empty_args, tv = "stable", #[tolvane::stable()]);
case!(beta, tv = "beta", #[tolvane::beta]);
case!(nightly, tv = "nightly", #[tolvane::nightly]);

// Releases, at and around this compiler's own.
case!(stable_this, tv = "stable(1.@MINOR@)", #[tolvane::stable(1.@MINOR@)]);
case!(stable_this_patch, tv = "stable(1.@MINOR@.@PATCH@)", #[tolvane::stable(1.@MINOR@.@PATCH@)]);
case!(stable_next_patch, tv = "stable(1.@MINOR@.@PATCH_NEXT@)",
      #[tolvane::stable(1.@MINOR@.@PATCH_NEXT@)]);
case!(stable_prev, tv = "stable(1.@MINOR_PREV@)", #[tolvane::stable(1.@MINOR_PREV@)]);
case!(since_old, tv = "since(1.0)", #[tolvane::since(1.0)]);
case!(since_31_0, tv = "since(1.31.0)", #[tolvane::since(1.31.0)]);
case!(since_spaced, tv = "since(1.31.0)", #[tolvane::since(1.31 . 0)]);
case!(since_leading_zero, tv = "since(1.31)", #[tolvane::since(1.031)]);
case!(since_this, tv = "since(1.@MINOR@)", #[tolvane::since(1.@MINOR@)]);
case!(since_this_patch, tv = "since(1.@MINOR@.@PATCH@)", #[tolvane::since(1.@MINOR@.@PATCH@)]);
case!(since_next_patch, tv = "since(1.@MINOR@.@PATCH_NEXT@)",
      #[tolvane::since(1.@MINOR@.@PATCH_NEXT@)]);
case!(since_next, tv = "since(1.@MINOR_NEXT@)", #[tolvane::since(1.@MINOR_NEXT@)]);
case!(before_this, tv = "before(1.@MINOR@)", #[tolvane::before(1.@MINOR@)]);
case!(before_next, tv = "before(1.@MINOR_NEXT@)", #[tolvane::before(1.@MINOR_NEXT@)]);
case!(before_old, tv = "before(1.0)", #[tolvane::before(1.0)]);

// Dates, at and around this compiler's own (its commit date on a stable or beta compiler).
case!(nightly_this, tv = "nightly(@DATE@)", #[tolvane::nightly(@DATE@)]);
case!(nightly_unpadded, tv = "nightly(@DATE@)", #[tolvane::nightly(@DATE_UNPADDED@)]);
case!(nightly_prev, tv = "nightly(@DATE_PREV@)", #[tolvane::nightly(@DATE_PREV@)]);
case!(since_date_this, tv = "since(@DATE@)", #[tolvane::since(@DATE@)]);
case!(since_date_next, tv = "since(@DATE_NEXT@)", #[tolvane::since(@DATE_NEXT@)]);
case!(before_date_this, tv = "before(@DATE@)", #[tolvane::before(@DATE@)]);
case!(before_date_next, tv = "before(@DATE_NEXT@)", #[tolvane::before(@DATE_NEXT@)]);
case!(since_date_old, tv = "since(2016-01-01)", #[tolvane::since(2016-001-1)]);
case!(before_date_far, tv = "before(2999-12-31)", #[tolvane::before(2999 - 12 - 31)]);

// One trailing comma inside every group.
case!(since_comma, tv = "since(1.34)", #[tolvane::since(1.34,)]);
case!(stable_comma, tv = "stable(1.@MINOR@)", #[tolvane::stable(1.@MINOR@,)]);
case!(nightly_comma, tv = "nightly(@DATE@)", #[tolvane::nightly(@DATE@,)]);
case!(not_comma, tv = "not(nightly)", #[tolvane::not(nightly,)]);
case!(any_comma, tv = "any(stable, beta)", #[tolvane::any(stable, beta,)]);
case!(all_comma, tv = "all(nightly)", #[tolvane::all(nightly,)]);

// Combinators, empty and nested. (`#[tolvane::any()]` itself is `any` without its list.)
case!(not_nightly, tv = "not(nightly)", #[tolvane::not(nightly)]);
case!(any_empty, tv = "any()", #[tolvane::any(any())]);
case!(all_empty, tv = "all()", #[tolvane::all(all())]);
case!(not_any_empty, tv = "not(any())", #[tolvane::not(any())]);
case!(any_channels, tv = "any(beta, nightly)", #[tolvane::any(beta, nightly)]);
case!(all_range, tv = "all(since(1.31), before(1.@MINOR_NEXT@))",
      #[tolvane::all(since(1.31), before(1.@MINOR_NEXT@))]);
case!(all_range_past, tv = "all(since(1.31), before(1.34))",
      #[tolvane::all(since(1.31), before(1.34))]);
case!(nested, tv = "any(all(not(stable), since(1.@MINOR@)), not(any(beta, nightly)))",
      #[tolvane::any(all(not(stable), since(1.@MINOR@)), not(any(beta, nightly)))]);
case!(nested_dates, tv = "all(any(nightly(@DATE@), before(@DATE_PREV@)), not(not(nightly)))",
      #[tolvane::all(any(nightly(@DATE@), before(@DATE_PREV@)), not(not(nightly)))]);

// As deep as nesting goes: the attribute's own `not` and 255 more, an even number in all.
case!(deepest, tv = "stable", #[tolvane::not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(stable))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))]);

// The attribute evaluates its own name, whatever path reaches it.
pub(crate) use tolvane::not as negate;
case!(through_alias, tv = "not(stable)", #[crate::negate(stable)]);

// Kinds of item: the attribute keeps or drops each whole, and never looks inside.
mod kinds {
    #[allow(unused_imports)]
    pub use crate::absent::*;

    pub struct Probe;
    pub trait Fallback {
        const KEPT: bool = false;
        fn kept() -> bool {
            false
        }
    }
    impl Fallback for Probe {}

    #[tolvane::stable]
    impl Probe {
        pub const KEPT: bool = true;
    }

    pub struct Method;
    impl Fallback for Method {}
    impl Method {
        #[tolvane::nightly]
        pub fn kept() -> bool {
            true
        }
    }

    #[tolvane::since(1.0)]
    pub fn kept() -> bool {
        true
    }

    #[tolvane::before(1.0)]
    pub mod dropped {}
    pub mod dropped {
        pub const KEPT: bool = false;
    }

    #[tolvane::all(all())]
    pub use crate::absent::KEPT as REEXPORTED;
}

#[allow(unused_imports)]
use kinds::Fallback;

const _: () = assert!(<kinds::Probe>::KEPT == cfg!(tv = "stable"));
const _: () = assert!(!kinds::dropped::KEPT && !kinds::REEXPORTED);

fn main() {
    assert!(kinds::kept());
    assert_eq!(kinds::Method::kept(), cfg!(tv = "nightly"));
}
