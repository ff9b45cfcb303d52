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

// Every kind of fragment a library macro hands to the plug-in, one row each, under every form of
// the attributes: `$crate` in a signature, in a bound and as an attribute's path, a type holding
// `+`, a visibility, an expression, a whole item and a lifetime; and the other identifiers only
// the compiler hands over as they are, raw and non-ASCII ones.
pub struct Foo;
pub trait Tr {}
impl Tr for Foo {}
pub struct Wrap<T>(pub T);
const FOO: Foo = Foo;
pub use tolvane::all as gate;

macro_rules! krate {
    (#[$a:meta]) => {
        #[$a]
        pub fn krate() -> $crate::Foo {
            $crate::Foo
        }
        #[$a]
        pub fn bound<T: $crate::Tr>(t: T) -> $crate::Wrap<T> {
            $crate::Wrap(t)
        }
        #[$a]
        #[tolvane::attr(since(1.0), $crate::gate(since(1.0)))]
        pub fn krate_attr() -> u32 {
            1
        }
    };
}
macro_rules! ty {
    (#[$a:meta] $t:ty) => {
        #[$a]
        pub fn ty() -> &'static $t {
            &FOO
        }
    };
}
macro_rules! vis {
    (#[$a:meta] $v:vis) => {
        #[$a]
        $v fn vis() -> u32 {
            3
        }
    };
}
macro_rules! expr {
    (#[$a:meta] $e:expr) => {
        #[$a]
        pub fn expr() -> [u8; $e] {
            [$e; $e]
        }
    };
}
macro_rules! item {
    (#[$a:meta] $i:item) => {
        #[$a]
        $i
    };
}
macro_rules! lifetime {
    (#[$a:meta] $l:lifetime) => {
        #[$a]
        pub fn lifetime<$l>(x: &$l str) -> &$l str {
            x
        }
    };
}
macro_rules! idents {
    (#[$a:meta]) => {
        #[$a]
        pub fn r#match() -> u32 {
            5
        }
        #[$a]
        pub fn größe() -> u32 {
            6
        }
    };
}
macro_rules! every_kind {
    ($m:ident, #[$a:meta]) => {
        mod $m {
            use super::*;
            krate!(#[$a]);
            ty!(#[$a] dyn Tr + Sync);
            vis!(#[$a] pub(crate));
            expr!(#[$a] 1 + 2);
            item!(#[$a] pub fn item() -> u32 { 4 });
            lifetime!(#[$a] 'a);
            idents!(#[$a]);
        }
    };
}
every_kind!(made_const, #[tolvane::attr(since(1.0), const)]);
every_kind!(left_alone, #[tolvane::attr(before(1.0), const)]);
every_kind!(inlined, #[tolvane::attr(since(1.0), inline)]);
every_kind!(kept, #[tolvane::since(1.0)]);

const _: () = {
    let _: Foo = made_const::krate();
    let _: Wrap<Foo> = made_const::bound(Foo);
    let _: &'static (dyn Tr + Sync) = made_const::ty();
    assert!(made_const::krate_attr() + made_const::vis() + made_const::item() == 8);
    assert!(made_const::expr()[2] == 3);
    assert!(made_const::lifetime("x").len() == 1);
    assert!(made_const::r#match() + made_const::größe() == 11);
};

fn every_kind_runs() {
    macro_rules! check {
        ($($m:ident),*) => {$(
            let _: Foo = $m::krate();
            let _: Wrap<Foo> = $m::bound(Foo);
            let _: &'static (dyn Tr + Sync) = $m::ty();
            assert_eq!($m::krate_attr() + $m::vis() + $m::item(), 8);
            assert_eq!($m::expr(), [3; 3]);
            assert_eq!($m::lifetime("x"), "x");
            assert_eq!($m::r#match() + $m::größe(), 11);
        )*};
    }
    check!(made_const, left_alone, inlined, kept);
}

fn main() {
    every_kind_runs();
}
