// The crate's documentation is the package's rust/README.md, one text for docs.rs and the
// repository; its examples run as doctests.
#![doc = include_str!("README.md")]
// Rustdoc puts `extern crate tolvane;` above each example, which makes the re-export that a
// dependent writes, `pub use tolvane as __tv;`, one of a private item (a dependent names the
// crate from the extern prelude instead).
#![doc(test(attr(allow(unused, pub_use_of_private_extern_crate))))]

extern crate proc_macro;

// The repository README's examples run as doctests too.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
struct ReadmeExamples;

use proc_macro::TokenStream;
use std::os::raw::c_char;
use tolvane_bridge::{self as bridge, Core, Host, Output};

// The C++ core's entry points (capi/abi.h), in the archive that the build script links into
// this crate: named here, so that the linker takes them from it before the bridge's objects.
extern "C" {
    fn tolvane_expand(
        macro_index: u32,
        args: u32,
        item: u32,
        host: *const Host,
        out: *mut Output,
    ) -> i32;
    fn tolvane_output_free(out: *mut Output);
    fn tolvane_allow_attribute_text() -> *const c_char;
    fn tolvane_macro_index(name: *const c_char, len: usize) -> u32;
    fn tolvane_macro_item_reads(macro_index: u32) -> u32;
    #[cfg(test)]
    fn tolvane_macro_name(macro_index: u32) -> *const c_char;
}

// What every macro hands the bridge: the core it calls.
static CORE: Core = Core {
    expand: tolvane_expand,
    output_free: tolvane_output_free,
    allow_attribute_text: tolvane_allow_attribute_text,
    macro_index: tolvane_macro_index,
    macro_item_reads: tolvane_macro_item_reads,
};

// Each macro passes its name to the core, which finds it in its registration table.

/// Keeps the item on stable compilers; with a release, on exactly that release.
///
/// ```
/// #[tolvane::stable]
/// const CHANNEL: &str = "stable";
/// #[tolvane::not(stable)]
/// const CHANNEL: &str = "not stable";
///
/// #[tolvane::stable(1.56)]
/// fn exactly_1_56() {}
/// # fn main() { println!("{}", CHANNEL); }
/// ```
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "stable");
    bridge::expand(&MACRO, args, Some(item))
}

/// Keeps the item on beta compilers.
///
/// ```
/// #[tolvane::beta]
/// fn only_on_beta() {}
/// ```
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "beta");
    bridge::expand(&MACRO, args, Some(item))
}

/// Keeps the item on nightly compilers and development builds; with a date, on exactly the
/// nightly of that date.
///
/// ```
/// #[tolvane::nightly]
/// fn on_nightly() -> bool { true }
/// #[tolvane::not(nightly)]
/// fn on_nightly() -> bool { false }
///
/// #[tolvane::nightly(2025-01-01)]
/// fn exactly_that_nightly() {}
/// # fn main() { println!("{}", on_nightly()); }
/// ```
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "nightly");
    bridge::expand(&MACRO, args, Some(item))
}

/// Keeps the item from a stable release on (every later compiler of any channel), or from a
/// nightly date on (every later nightly and development builds).
///
/// ```
/// #[tolvane::since(1.60)]
/// fn abs_diff(a: u32, b: u32) -> u32 { a.abs_diff(b) }
/// #[tolvane::before(1.60)]
/// fn abs_diff(a: u32, b: u32) -> u32 { if a > b { a - b } else { b - a } }
///
/// #[tolvane::since(2025-01-01)]
/// fn new_nightly_or_dev() {}
/// # fn main() { assert_eq!(abs_diff(2, 5), 3); }
/// ```
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "since");
    bridge::expand(&MACRO, args, Some(item))
}

/// Keeps the item on compilers older than a stable release or nightly date: exactly where
/// [`since`](macro@since) with the same argument removes it.
///
/// ```
/// #[tolvane::before(1.34)]
/// fn old_compiler() {}
/// ```
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "before");
    bridge::expand(&MACRO, args, Some(item))
}

/// Keeps the item where the selector inside is false.
///
/// ```
/// #[tolvane::not(any(beta, nightly))]
/// fn not_beta_nor_nightly() {}
/// ```
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "not");
    bridge::expand(&MACRO, args, Some(item))
}

/// Keeps the item where at least one of the selectors inside is true.
///
/// ```
/// #[tolvane::any(stable, beta)]
/// fn released_channels() {}
/// ```
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "any");
    bridge::expand(&MACRO, args, Some(item))
}

/// Keeps the item where every one of the selectors inside is true.
///
/// ```
/// #[tolvane::all(since(1.31), before(1.34))]
/// fn from_1_31_to_1_33() {}
/// ```
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "all");
    bridge::expand(&MACRO, args, Some(item))
}

/// Applies attributes, or the `const` qualifier, where the selector is true; elsewhere the
/// item stays as it is.
///
/// `#[tolvane::attr(<selector>, <attributes>)]` stands for `#[<attributes>]` on matching
/// compilers; `#[tolvane::attr(<selector>, const)]` makes the function `const` on them, after
/// any visibility and before `async`, `unsafe` and `extern`.
///
/// ```
/// #[tolvane::attr(since(1.56), derive(Debug, Clone))]
/// struct Point { x: i32, y: i32 }
///
/// #[tolvane::attr(since(1.56), const)]
/// pub fn square(x: u32) -> u32 { x * x }
///
/// #[tolvane::attr(nightly, repr(C, packed))]
/// struct Wire { tag: u8, value: u32 }
/// # fn main() { println!("{}", square(3)); }
/// ```
///
/// Without attributes after the comma the error is "expected one or more attrs"; `const` on
/// anything but a function item gives "only allowed on a fn item" on every compiler, whether the
/// selector holds or not.
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "attr");
    bridge::expand(&MACRO, args, Some(item))
}

/// Evaluates the gates inside the item: on its fields, variants, match arms, statements,
/// parameters and elements, where an attribute macro of its own cannot run.
///
/// ```
/// #[tolvane::gated]
/// pub enum Limit {
///     Bytes(u64),
///     #[tolvane::since(1.79)]
///     Pages(std::num::NonZeroU32),
/// }
///
/// #[tolvane::gated]
/// fn describe(e: &std::io::Error) -> &'static str {
///     match e.kind() {
///         #[tolvane::since(1.83)]
///         std::io::ErrorKind::NotADirectory => "not a directory",
///         _ => "other",
///     }
/// }
/// # fn main() { let _ = Limit::Bytes(1); println!("{}", describe(&std::io::ErrorKind::Other.into())); }
/// ```
///
/// See [the crate documentation](crate#gating-inside-an-item) for where gates can stand.
#[proc_macro_attribute]
pub fn gated(args: TokenStream, item: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "gated");
    bridge::expand(&MACRO, args, Some(item))
}

/// The literal `true` or `false`: whether the selector holds.
///
/// ```
/// const ON_STABLE: bool = tolvane::cfg!(stable);
///
/// # fn main() {
/// if tolvane::cfg!(since(1.60)) {
///     println!("1.60 or newer; stable: {}", ON_STABLE);
/// }
/// # }
/// ```
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    static MACRO: bridge::Macro = bridge::Macro::new(&CORE, "cfg");
    bridge::expand(&MACRO, input, None)
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::ffi::CStr;

    #[test]
    fn the_core_finds_every_macro_it_names() {
        let mut index = 0;
        loop {
            let name = unsafe { tolvane_macro_name(index) };
            if name.is_null() {
                break;
            }
            let name = unsafe { CStr::from_ptr(name) }.to_bytes();
            let found = unsafe { tolvane_macro_index(name.as_ptr() as *const c_char, name.len()) };
            assert_eq!(found, index);
            index += 1;
        }
        assert!(index > 0);
        assert_eq!(unsafe { tolvane_macro_index(b"nope".as_ptr() as *const c_char, 4) }, index);
    }
}
