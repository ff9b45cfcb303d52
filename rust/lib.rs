//! Conditional compilation on the compiler that builds your code: its release channel, its
//! stable release, or the date of a nightly.
//!
//! ```
//! #[tolvane::since(1.34)]
//! fn modern() -> &'static str { "1.34 or newer" }
//!
//! #[tolvane::before(1.34)]
//! fn modern() -> &'static str { "older than 1.34" }
//!
//! # fn main() {
//! println!("{}; nightly: {}", modern(), tolvane::cfg!(nightly));
//! # }
//! ```
//!
//! # Selectors
//!
//! Every macro takes a *selector*, which is true or false for the compiler at hand:
//!
//! | Selector | True on |
//! |---|---|
//! | `stable` | any stable compiler |
//! | `stable(1.34)` | exactly that stable release (`1.34.0`, `1.34.2`, ...); `stable(1.34.2)` only that patch |
//! | `beta` | any beta compiler |
//! | `nightly` | any nightly compiler or development build |
//! | `nightly(2025-01-01)` | exactly the nightly of that date |
//! | `since(1.34)` | that stable release and every later compiler, beta and nightly included |
//! | `since(2025-01-01)` | the nightly of that date, all newer nightlies and development builds |
//! | `before(1.34)`, `before(2025-01-01)` | exactly where the same `since` is false |
//! | `not(<selector>)` | where the selector is false |
//! | `any(<selector>, ...)` | where at least one of the selectors is true |
//! | `all(<selector>, ...)` | where every one of the selectors is true |
//!
//! A release is written `1.minor` or `1.minor.patch`, a date `year-month-day`. Every list in
//! parentheses may end with one trailing comma.
//!
//! The compiler is the one that builds this crate, which is the one that builds yours: nothing
//! is asked at expansion time.
//!
//! # The macros
//!
//! - [`stable`], [`beta`], [`nightly`], [`since`], [`before`], [`not`], [`any`], [`all`]:
//!   attributes that keep the item they annotate where their selector holds, and remove it
//!   elsewhere. `#[tolvane::since(1.34)]` reads as the selector `since(1.34)`,
//!   `#[tolvane::any(stable, beta)]` as `any(stable, beta)`.
//! - [`attr`]: `#[tolvane::attr(<selector>, <attributes>)]` applies attributes where the
//!   selector holds; `#[tolvane::attr(<selector>, const)]` makes a function `const` there.
//! - [`cfg!`](cfg): `tolvane::cfg!(<selector>)` is the literal `true` or `false`.
//! - [`gated`]: on an item, evaluates the gates inside it, on fields, variants, arms, statements,
//!   parameters and elements.
//!
//! An item that is kept gets `#[allow(clippy::incompatible_msrv)]`, since the point of the
//! condition is that it only exists where the compiler supports it.
//!
//! # Errors
//!
//! A malformed selector is a compile error that points at the offending tokens, and the item
//! is not emitted. For example
//!
//! ```compile_fail
//! #[tolvane::stable(2.0)]
//! fn f() {}
//! ```
//!
//! fails with "expected rustc release number, like 1.31" under `2.0` (a release begins with
//! `1.`);
//! `tolvane::cfg!(stable beta)` fails with "unexpected token" under `beta`; a word that is no
//! selector, such as `cfg!(stabel)`, fails with "expected one of `stable`, `beta`, `nightly`,
//! `since`, `before`, `not`, `any`, `all`".
//!
//! # Where to put the attributes
//!
//! An attribute macro sees only the attributes after it, so tolvane's go first, before
//! `#[test]`, `#[derive(...)]` and other attribute macros:
//!
//! ```
//! #[tolvane::since(1.0)]
//! #[derive(Debug, Clone)]
//! struct Y;
//!
//! # fn main() {
//! println!("{:?}", Y.clone());
//! # }
//! ```
//!
//! The other way round, `#[derive(Debug)] #[tolvane::before(1.56)] struct Y;` derives for a
//! struct that is then removed ("cannot find type `Y`"), and `#[test] #[tolvane::nightly] fn
//! f() {}` on stable leaves the test harness calling a removed function ("cannot find function
//! `f`"); write `#[tolvane::nightly] #[test] fn f() {}`.
//!
//! Attribute macros cannot be put on struct fields or enum variants (see [Gating inside an
//! item](#gating-inside-an-item)), on a `mod x;` whose contents are in another file (E0658), or
//! on the crate (`#![...]`). Gate the items inside the module's file instead. On a `let`, an
//! expression statement or an expression, rustc rejects them too (E0658) but runs them, and
//! tolvane adds an error that points to `#[tolvane::gated]` on the enclosing item (not on a
//! nightly, where `#![feature(proc_macro_hygiene, stmt_expr_attributes)]` makes them work).
//!
//! Write `tolvane::cfg!` in full: after `use tolvane::*;` the name `cfg!` is ambiguous with the
//! standard macro (E0659).
//!
//! ```compile_fail
//! use tolvane::*;
//! fn f() -> bool { cfg!(stable) }
//! ```
//!
//! # Gating inside an item
//!
//! An attribute macro cannot run on a struct field, an enum variant, a match arm or a statement.
//! Put [`gated`] on the item around them and write the gates inside as usual:
//!
//! ```
//! #[tolvane::gated]
//! pub enum Limit {
//!     Bytes(u64),
//!     #[tolvane::since(1.79)]
//!     Pages(std::num::NonZero<u32>),
//! }
//!
//! #[tolvane::gated]
//! fn describe(e: &std::io::Error) -> &'static str {
//!     match e.kind() {
//!         #[tolvane::since(1.83)]
//!         std::io::ErrorKind::NotADirectory => "not a directory",
//!         _ => "other",
//!     }
//! }
//!
//! #[tolvane::gated]
//! struct Config {
//!     name: String,
//!     #[tolvane::since(1.80)]
//!     cache: std::sync::LazyLock<Vec<u8>>,
//! }
//!
//! #[tolvane::gated]
//! fn distance(a: u32, b: u32) -> u32 {
//!     #[tolvane::since(1.60)]
//!     let d = a.abs_diff(b);
//!     #[tolvane::before(1.60)]
//!     let d = if a > b { a - b } else { b - a };
//!     d
//! }
//! # fn main() {
//! #     let _ = Limit::Bytes(1);
//! #     println!("{} {}", describe(&std::io::ErrorKind::Other.into()), distance(1, 2));
//! # }
//! ```
//!
//! `gated` rewrites each gate into what rustc's own `cfg` does there: a false one becomes
//! `#[cfg(any())]`, so the element goes exactly as far as rustc's `cfg` takes it, with its doc
//! comments and other attributes; a true one becomes `#[allow(clippy::incompatible_msrv)]`, as
//! a kept item gets (on a macro invocation, where rustc would call that attribute unused, it
//! just goes). `#[tolvane::attr(<selector>,
//! <attributes>)]` becomes the attributes or nothing, `#[tolvane::attr(<selector>, const)]` makes
//! the function after it `const` (a nested fn, or one in an impl); gates inside
//! `#[cfg_attr(<predicate>, tolvane::...)]` are rewritten too.
//!
//! Gates can stand where `cfg` can: on named and tuple fields (of structs, unions and variants),
//! variants (with payloads and `= discriminant`), match arms (with guards), `let` statements,
//! items inside blocks, expression statements (calls, method calls, macros, `?`, `return`,
//! blocks, `if`, `match`, loops), tail expressions, struct-expression fields (shorthand too),
//! array and tuple elements, call arguments, generic parameters, fn and closure parameters and
//! struct-pattern fields. Every group is looked into, `macro_rules!` bodies and macro arguments
//! included; a nested item with its own `#[tolvane::gated]` is fine.
//!
//! What cannot be gated, with an error under the gate that says what to do instead:
//! an expression that is not a statement (`let x = #[tolvane::since(1.70)] 1;`: gate the whole
//! statement, or use `tolvane::cfg!`), and an assignment, compound assignment, binary, cast or
//! range expression statement (`#[tolvane::since(1.70)] x += 1;`: put it in a block and gate
//! the block). `where` predicates cannot carry attributes on stable Rust at all (E0658, and
//! rustc 1.63 does not parse them): gate the whole item.
//!
//! The gates are `tolvane::<macro>` and `::tolvane::<macro>`. Under another name, give the path
//! as the argument: `#[tv::gated(tv)]` for a dependency renamed to `tv`, or
//! `#[$crate::__tv::gated($crate::__tv)]` in a `macro_rules!` of a crate that re-exports
//! tolvane as `__tv`. A bare `#[since(1.70)]` imported with `use` is no gate inside `gated`:
//! an attribute of another crate may have that name.
//!
//! `gated` goes first, before `#[derive]`: a derive above it runs first and derives for fields
//! that `gated` then removes (E0609, E0560 at the field).
//!
//! # Pretending to be another compiler
//!
//! When `TOLVANE_PRETEND_RUSTC_VERSION` holds a line as `rustc --version` prints it, tolvane's
//! build records that version instead of asking the compiler, so
//! `TOLVANE_PRETEND_RUSTC_VERSION="rustc 1.56.0 (09c42c458 2021-10-18)" cargo check` checks the
//! branches a library keeps for compilers before 1.60 with today's compiler.

extern crate proc_macro;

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
/// [`since`] with the same argument removes it.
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
