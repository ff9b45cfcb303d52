// Items that a declarative macro builds from fragments reach the plug-in with the fragments in
// invisible groups; `attr(<sel>, const)` still finds the visibility and `fn`, and the selector
// attributes keep or drop such items whole.
#![allow(dead_code)]

macro_rules! const_fn {
    ($vis:vis fn $name:ident() -> $t:ty $body:block) => {
        #[tolvane::attr(since(1.56), const)]
        $vis fn $name() -> $t $body
    };
}

const_fn!(pub fn seven() -> u32 { 7 });
const_fn!(fn nine() -> u32 { 9 });
mod inner {
    const_fn!(pub(crate) fn eight() -> u32 { 8 });
}
const _: () = assert!(seven() + inner::eight() + nine() == 24);

macro_rules! const_fn_on {
    ($sel:meta, $vis:vis $name:ident) => {
        #[tolvane::attr($sel, const)]
        $vis fn $name() -> u32 {
            1
        }
    };
}
const_fn_on!(nightly, pub one_on_nightly);
#[cfg(tv = "nightly")]
const _: () = assert!(one_on_nightly() == 1);
const_fn_on!(any(stable, beta, nightly), pub(crate) one_everywhere);
const _: () = assert!(one_everywhere() == 1);

// The whole function as one `item` fragment.
macro_rules! const_item {
    ($i:item) => {
        #[tolvane::attr(all(), const)]
        $i
    };
}
const_item!(
    pub fn ten() -> u32 {
        10
    }
);
const _: () = assert!(ten() == 10);

// Selector attributes on macro-built items, the selector itself from a fragment.
mod absent {
    pub const KEPT: bool = false;
}
macro_rules! gated {
    ($name:ident, $sel:meta) => {
        mod $name {
            #[allow(unused_imports)]
            pub use crate::absent::*;
            #[tolvane::all($sel)]
            pub const KEPT: bool = true;
        }
    };
}
gated!(on_stable, stable);
const _: () = assert!(on_stable::KEPT == cfg!(tv = "all(stable)"));
gated!(on_this_or_later, since(1.@MINOR@));
const _: () = assert!(on_this_or_later::KEPT == cfg!(tv = "since(1.@MINOR@)"));
gated!(never, any());
const _: () = assert!(!never::KEPT);

fn main() {}
