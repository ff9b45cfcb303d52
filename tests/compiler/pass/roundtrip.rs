// Tokens come back from the plug-in as they went in: invisible groups keep their precedence,
// punctuation its spacing, raw identifiers their rawness, literals their kind and value. The
// `const` form rewrites its item through the plug-in's own token model, so it sees most here.
#![allow(dead_code)]

// `$e` is one invisible group: `$e * 3` is 9 for `1 + 2`; flattened it would be 7.
macro_rules! times_three {
    ($e:expr) => {
        #[tolvane::since(1.0)]
        pub const KEPT: u32 = $e * 3;

        #[tolvane::attr(all(), allow(unused))]
        pub const WITH_ATTRS: u32 = $e * 3;

        #[tolvane::attr(all(), const)]
        pub fn with_const() -> u32 {
            $e * 3
        }

        #[tolvane::attr(all(), const)]
        pub fn in_signature(x: [u8; $e * 3]) -> usize {
            x.len()
        }
    };
}

mod grouped {
    times_three!(1 + 2);
}
const _: () = assert!(grouped::KEPT == 9);
const _: () = assert!(grouped::WITH_ATTRS == 9);
const _: () = assert!(grouped::with_const() == 9);
const _: () = assert!(grouped::in_signature([0; 9]) == 9);

// Raw identifiers: `r#async` is no qualifier and `r#fn` no `fn` to the plug-in, and both stay
// raw for the compiler.
#[tolvane::attr(all(), const)]
pub fn r#async(r#fn: u32) -> u32 {
    r#fn + 1
}
const _: () = assert!(r#async(1) == 2);

// Joint and alone punctuation, lifetimes, paths and generics in the signature, which the
// `const` form reads token by token.
pub struct Wrapper<'a, T>(&'a T);

#[tolvane::attr(all(), const)]
pub fn spacing<'a, 'b: 'a, T: ?Sized>(a: &'a u32, _b: &'b T) -> u32 where T: 'b {
    let mut x = *a;
    x <<= 2;
    x >>= 1;
    let range_ok = matches!(x, 0..=100);
    let both = range_ok && x != 0 || false;
    if both { x - 1 } else { u32::MAX }
}
const _: () = assert!(spacing::<str>(&3, "") == 5);

#[tolvane::attr(all(), const)]
/// Attributes after the plug-in's, a doc comment among them, stay in front of the function.
#[inline]
#[must_use]
pub fn literals() -> (u8, char, &'static str, &'static str, &'static [u8], f64, i64, u32) {
    (b'a', '\u{e9}', "tab\there", r#"raw "quoted""#, b"bytes\x00", 1.5e3, -0x7f_i64, 1_000u32)
}
const LITERALS: (u8, char, &str, &str, &[u8], f64, i64, u32) = literals();
const _: () = assert!(LITERALS.0 == 97 && LITERALS.1 as u32 == 0xe9);
const _: () = assert!(LITERALS.2.len() == 8 && LITERALS.3.len() == 12 && LITERALS.4.len() == 6);
const _: () = assert!(LITERALS.6 == -127 && LITERALS.7 == 1000);

fn main() {
    assert_eq!(LITERALS.2, "tab\there");
    assert_eq!(LITERALS.3, "raw \"quoted\"");
    assert_eq!(LITERALS.4, b"bytes\0");
    assert!(LITERALS.5 == 1500.0);
}
