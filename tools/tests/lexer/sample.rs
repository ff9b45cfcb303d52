//! Inner doc with "quotes", a backslash \ and a	tab.
#![allow(unused)]
/// Outer doc: it's é, ü and a combining é.
/** Block doc /* nested */ */
/*! Inner block doc */
/**/ /***/ /*** not doc */ //// not doc
/* plain /* nested /* deeply */ */ */

#[tolvane::since(1.31.0)]
#[tolvane::nightly(2025-01-01)]
#[::tolvane::attr(any(stable(1.34), all(beta, before(2019-1-1))), must_use, inline)]
fn f<'a, 'static_ish, T: 'a + ?Sized>(x: &'a T, y: &&T) -> impl Fn() + 'a {
    let _ = tolvane::cfg!(not(nightly));
    let a = 1.31.0; let b = 1.; let c = 1..2; let d = 1..=3; let e = x.0.1;
    let f = 1e3 + 1.5e-3f32 + 2E+7 + 0x1f + 0o17 + 0b1010 + 1_000u8 + 1.e3 + 12.foo();
    let g = 'a' as u8 + b'c' + '\'' as u8 + '\u{1F600}' as u32 + '\\' + 'é';
    let h = r#match + r"raw" + r#"raw "with" quotes"# + r##"a"#b"## + br"bytes" + br#"b"#;
    let i = b"byte \" string" + c"c string" + cr#"raw c"# + "suffixed"suf + "multi
line";
    a += -1; a -= !b; a <<= 2; a >>= 3; a != b && c || d; a ..= b; a ... b; x?; $y; @z; ~w;
    a::b::<c>::d; ::e; a->b; a=>b; a<-b; a<=b; a>=b; a==b; a^=b; a|=b; a&=b; a%=b; a*=b; a/=b;
    a+// comment
    b+/* comment */+c+///doc
    d;
    'label: loop { break 'label; }
    (tuple,); [array; 3]; {block}
    ñame; _; _x; x_;
    #[doc = "explicit"] x;
}
