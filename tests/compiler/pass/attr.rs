// `tolvane::attr`: attributes that apply only where the selector holds, and `const` on functions.
#![allow(dead_code)]

use core::marker::PhantomData;
use core::mem::size_of;

// repr(C, packed) changes the size: 5 bytes packed, 8 otherwise.
#[tolvane::attr(all(), repr(C, packed))]
struct Packed {
    a: u8,
    b: u32,
}
const _: () = assert!(size_of::<Packed>() == 5);

#[tolvane::attr(any(), repr(C, packed))]
struct NotPacked {
    a: u8,
    b: u32,
}
const _: () = assert!(size_of::<NotPacked>() == 8);

#[tolvane::attr(since(1.@MINOR@), repr(C, packed))]
struct PackedSince {
    a: u8,
    b: u32,
}
const _: () = assert!(size_of::<PackedSince>() == if cfg!(tv = "since(1.@MINOR@)") { 5 } else { 8 });

#[tolvane::attr(nightly, repr(C, packed))]
struct PackedOnNightly {
    a: u8,
    b: u32,
}
const _: () = assert!(size_of::<PackedOnNightly>() == if cfg!(tv = "nightly") { 5 } else { 8 });

// Two conditional attributes on one struct, whose selectors exclude each other.
#[tolvane::attr(before(1.@MINOR@), repr(packed))]
#[tolvane::attr(since(1.@MINOR@), repr(C, packed(2)))]
struct Either {
    a: u8,
    b: u32,
}
const _: () = assert!(size_of::<Either>() == 6);

// Several attributes in one, with a trailing comma.
#[tolvane::attr(all(), derive(Clone, Copy), repr(C, align(16)),)]
struct Aligned(u8);
const _: () = assert!(size_of::<Aligned>() == 16);

// `const` makes a function usable in a const initialiser.
#[tolvane::attr(since(1.56), const)]
fn double(x: u32) -> u32 {
    x * 2
}
const FORTY_TWO: u32 = double(21);
const _: () = assert!(FORTY_TWO == 42);

#[tolvane::attr(all(), const,)]
#[inline]
pub(crate) unsafe fn unchecked_half(x: u32) -> u32 {
    x / 2
}
const _: () = assert!(unsafe { unchecked_half(10) } == 5);

#[tolvane::attr(not(any()), const)]
pub unsafe extern "C" fn with_abi(x: u32) -> u32 {
    x + 1
}
const _: () = assert!(unsafe { with_abi(1) } == 2);

#[tolvane::attr(nightly, const)]
fn triple(x: u32) -> u32 {
    x * 3
}
#[cfg(tv = "nightly")]
const NINE: u32 = triple(3);
#[cfg(tv = "nightly")]
const _: () = assert!(NINE == 9);

struct Holder;
impl Holder {
    #[tolvane::attr(since(1.31), const)]
    pub fn answer() -> u32 {
        42
    }
}
const _: () = assert!(Holder::answer() == 42);

// A false selector leaves a function exactly as written (`const` on anything else is an error
// on every compiler: see the fail fixtures).
#[tolvane::attr(before(1.0), const)]
fn not_const() -> u32 {
    5
}
struct NotAFunction;

// derive(...), probed through method resolution: the inherent-like impl for `Probe<T>` applies
// only when `T: Default`, else autoref finds the fallback.
#[tolvane::attr(all(), derive(Debug, Clone, Copy, PartialEq, Eq, Default))]
struct Derived(u8);

#[tolvane::attr(nightly, derive(Default))]
struct DefaultOnNightly(u8);

#[tolvane::attr(stable(1.@MINOR@), derive(Default))]
struct DefaultOnThisStable(u8);

struct Probe<T>(PhantomData<T>);
trait HasDefault {
    fn has_default(&self) -> bool {
        true
    }
}
impl<T: Default> HasDefault for Probe<T> {}
trait NoDefault {
    fn has_default(&self) -> bool {
        false
    }
}
impl<T> NoDefault for &Probe<T> {}

// Attributes that a declarative macro hands over as a fragment.
macro_rules! with_attrs {
    ($sel:meta, $a:meta) => {
        #[tolvane::attr($sel, $a)]
        struct FromMacro(u8);
    };
}
with_attrs!(all(since(1.0)), derive(Default));

fn main() {
    assert_eq!(not_const(), 5);
    let d = Derived(3);
    let copied = d;
    assert_eq!(d, copied.clone());
    assert_eq!(format!("{:?}", Derived::default()), "Derived(0)");
    assert!((&Probe::<Derived>(PhantomData)).has_default());
    assert!(!(&Probe::<NotAFunction>(PhantomData)).has_default());
    assert_eq!((&Probe::<DefaultOnNightly>(PhantomData)).has_default(), cfg!(tv = "nightly"));
    assert_eq!((&Probe::<DefaultOnThisStable>(PhantomData)).has_default(),
               cfg!(tv = "stable(1.@MINOR@)"));
    assert!((&Probe::<FromMacro>(PhantomData)).has_default());
    let _ = Aligned(1).clone();
}
