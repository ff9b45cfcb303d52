// Gates inside a `#[tolvane::gated]` item, at every place rustc's own `cfg` can stand: each case
// has a gate that always holds (`since(1.0)`) and one that never does (`before(1.0)`), and the
// code checks by its values which elements are there; cases that turn on this compiler compare
// with the harness's verdict, the cfg `tv`.
#![allow(dead_code)]

extern crate tolvane as tv;

// Fields and variants.
#[tolvane::gated]
#[derive(Debug, Default, PartialEq)]
struct Named {
    a: u8,
    #[tolvane::since(1.0)]
    /// Kept, with its doc comment.
    b: u8,
    /// A doc comment and an attribute before the gate stay with their field.
    #[allow(unused)]
    #[tolvane::before(1.0)]
    c: String,
    #[tolvane::since(1.@MINOR_NEXT@)]
    next: u8,
    #[tolvane::since(1.@MINOR@)]
    this: u8,
}

#[tolvane::gated]
struct Tuple(#[tolvane::before(1.0)] String, u8, #[tolvane::since(1.0)] u16);

#[tolvane::gated]
union Either {
    #[tolvane::before(1.0)]
    text: std::mem::ManuallyDrop<String>,
    number: u32,
}

#[tolvane::gated]
#[derive(Debug, PartialEq)]
enum Limit {
    Bytes(u64),
    #[tolvane::before(1.0)]
    Pages(std::num::NonZeroU32),
    #[tolvane::since(1.0)]
    Blocks { count: u32, #[tolvane::before(1.0)] size: u32 },
    Tuple(#[tolvane::before(1.0)] String, u8),
}

#[tolvane::gated]
#[repr(u8)]
#[derive(Clone, Copy)]
enum Code {
    A = 1,
    #[tolvane::before(1.0)]
    B = 2,
    #[tolvane::since(1.0)]
    C = 3,
}

// Match arms, with guards.
#[tolvane::gated]
fn describe(n: u32) -> &'static str {
    match n {
        #[tolvane::before(1.0)]
        0 => "never",
        #[tolvane::since(1.0)]
        1 if n > 0 => "one",
        #[tolvane::before(1.0)]
        _ if true => "never either",
        _ => "other",
    }
}

#[tolvane::gated]
fn limit_name(l: &Limit) -> &'static str {
    match l {
        Limit::Bytes(_) => "bytes",
        #[tolvane::since(1.0)]
        Limit::Blocks { .. } => "blocks",
        #[tolvane::before(1.0)]
        Limit::Pages(_) => "pages",
        Limit::Tuple(..) => "tuple",
    }
}

// Statements, items in blocks, expression statements, tail expressions.
fn bump(v: &mut Vec<&'static str>, s: &'static str) -> Option<()> {
    v.push(s);
    Some(())
}

#[tolvane::gated]
fn statements() -> Option<Vec<&'static str>> {
    let mut v = Vec::new();
    #[tolvane::before(1.0)]
    let x = 1;
    #[tolvane::since(1.0)]
    let x = 2;
    assert_eq!(x, 2);
    #[tolvane::before(1.0)]
    fn inner() -> u8 {
        1
    }
    #[tolvane::since(1.0)]
    fn inner() -> u8 {
        2
    }
    assert_eq!(inner(), 2);
    #[tolvane::before(1.0)]
    bump(&mut v, "call dropped");
    #[tolvane::since(1.0)]
    bump(&mut v, "call");
    #[tolvane::before(1.0)]
    v.push("method dropped");
    #[tolvane::since(1.0)]
    v.push("method");
    #[tolvane::before(1.0)]
    println!("macro dropped");
    #[tolvane::before(1.0)]
    bump(&mut v, "question dropped")?;
    #[tolvane::since(1.0)]
    bump(&mut v, "question")?;
    #[tolvane::before(1.0)]
    {
        v.push("block dropped");
    }
    #[tolvane::since(1.0)]
    if x == 2 {
        v.push("if");
    }
    #[tolvane::before(1.0)]
    for _ in 0..1 {
        v.push("for dropped");
    }
    #[tolvane::before(1.0)]
    return None;
    #[tolvane::since(@DATE_NEXT@)]
    v.push("tomorrow's nightly");
    let unit: () = {
        #[tolvane::before(1.0)]
        5
    };
    assert_eq!(unit, ());
    #[tolvane::since(1.0)]
    Some(v)
}

// Struct-expression fields, shorthand too; array and tuple elements; call arguments.
fn sum(args: &[u32]) -> u32 {
    args.iter().sum()
}

fn pair(a: u32, b: u32) -> u32 {
    a * 10 + b
}

#[tolvane::gated]
fn expressions() -> (Named, [u32; 2], (u8, u8), u32, u32) {
    let a = 1;
    let named = Named {
        #[tolvane::since(1.0)]
        a,
        #[tolvane::before(1.0)]
        c: String::new(),
        #[tolvane::since(1.0)]
        b: 2,
        #[tolvane::since(1.@MINOR_NEXT@)]
        next: 0,
        #[tolvane::since(1.@MINOR@)]
        this: 0,
        ..Default::default()
    };
    let array = [#[tolvane::before(1.0)] 7, 1, #[tolvane::since(1.0)] 2];
    let tuple = (#[tolvane::before(1.0)] 7u8, 1u8, #[tolvane::since(1.0)] 2u8);
    let call = sum(&[#[tolvane::since(1.0)] 10, #[tolvane::before(1.0)] 20, 30])
        + pair(#[tolvane::before(1.0)] 100, 1, #[tolvane::since(1.0)] 2);
    let three = elements!(1, #[tolvane::before(1.0)] 5, 2);
    (named, array, tuple, call, three.iter().sum())
}

macro_rules! elements {
    ($($t:tt)*) => { [$($t)*] };
}
use elements;

// Generic parameters, fn parameters, closure parameters, struct-pattern fields.
#[tolvane::gated]
struct Generic<#[tolvane::since(1.0)] T, #[tolvane::before(1.0)] U>(T);

#[tolvane::gated]
fn params(#[tolvane::before(1.0)] skipped: u8, kept: u8, #[tolvane::since(1.0)] also: u8) -> u8 {
    let f = |#[tolvane::before(1.0)] x: u8, y: u8| y;
    let Named { a, #[tolvane::before(1.0)] c, .. } = Named { a: 5, ..Default::default() };
    kept + also + f(7) + a
}

// `attr` inside: attributes, and `const` on a nested fn, an impl fn and a trait fn.
#[tolvane::gated]
mod inside {
    #[derive(Debug)]
    pub struct Flags {
        #[tolvane::attr(since(1.0), allow(unused), doc = "kept")]
        pub a: u8,
        #[tolvane::attr(before(1.0), deprecated)]
        pub b: u8,
    }

    pub fn consts() -> [u8; 3] {
        #[tolvane::attr(since(1.0), const)]
        fn one() -> u8 {
            1
        }
        const ONE: u8 = one();
        [ONE, Flags::TWO, <Flags as Three>::three()]
    }

    impl Flags {
        #[tolvane::attr(since(1.0), const)]
        pub fn two() -> u8 {
            2
        }
        pub const TWO: u8 = Flags::two();
        #[tolvane::attr(before(1.0), const)]
        pub fn not_const(&self) -> u8 {
            self.a
        }
    }

    pub trait Three {
        fn three() -> u8;
    }
    impl Three for Flags {
        #[tolvane::since(1.0)]
        fn three() -> u8 {
            3
        }
    }
}

// Gates carried by `cfg_attr`.
#[tolvane::gated]
#[derive(Default)]
struct Carried {
    #[cfg_attr(all(), tolvane::before(1.0))]
    dropped: u8,
    #[cfg_attr(any(), tolvane::before(1.0))]
    kept: u8,
    #[cfg_attr(all(), tolvane::since(1.0), allow(unused))]
    also: u8,
}

// A `macro_rules!` body, a `$t:ty` fragment, `$crate` and a renamed prefix, nested gated items.
#[tolvane::gated]
mod macros {
    macro_rules! pick {
        () => {{
            #[tolvane::before(1.0)]
            let v = 1;
            #[tolvane::since(1.0)]
            let v = 2;
            v
        }};
    }
    pub fn picked() -> u8 {
        pick!()
    }

    macro_rules! with_type {
        ($t:ty) => {
            #[tolvane::gated]
            pub struct Typed {
                pub kept: $t,
                #[tolvane::before(1.0)]
                pub dropped: $t,
            }
        };
    }
    with_type!(u16);

    #[tolvane::gated]
    pub enum Nested {
        #[tolvane::since(1.0)]
        Kept,
        #[tolvane::before(1.0)]
        Dropped,
    }
}

// An item handed over by a macro: `$t:ty` and `$m:meta` fragments arrive as invisible groups.
macro_rules! fragments {
    ($t:ty, $m:meta) => {
        #[tolvane::gated]
        struct Fragments {
            kept: $t,
            #[$m]
            dropped: $t,
            #[tolvane::since(1.0)]
            also: $t,
        }
    };
}
fragments!(u16, tolvane::before(1.0));

#[doc(hidden)]
pub mod __tv {
    pub use tolvane::*;
}

macro_rules! exported {
    () => {
        #[$crate::__tv::gated($crate::__tv)]
        pub struct ViaCrate {
            #[$crate::__tv::before(1.0)]
            pub dropped: String,
            pub kept: u8,
        }
    };
}
exported!();

#[tv::gated(tv)]
struct Renamed {
    #[tv::before(1.0)]
    dropped: String,
    #[tv::since(1.0)]
    kept: u8,
}

fn main() {
    let n = Named { a: 1, b: 2, ..Default::default() };
    assert_eq!(n.a + n.b, 3);
    let next_kept = cfg!(tv = "since(1.@MINOR_NEXT@)");
    let this_kept = cfg!(tv = "since(1.@MINOR@)");
    assert!(!next_kept && this_kept);
    // The dropped field's absence: the struct is as large as its three u8.
    assert_eq!(std::mem::size_of::<Named>(), 3);

    let t = Tuple(1, 2);
    assert_eq!((t.0, t.1), (1, 2));
    assert_eq!(std::mem::size_of::<Either>(), 4);

    let l = Limit::Blocks { count: 3 };
    assert_eq!(l, Limit::Blocks { count: 3 });
    assert_eq!(limit_name(&l), "blocks");
    assert_eq!(limit_name(&Limit::Tuple(1)), "tuple");
    assert_eq!(limit_name(&Limit::Bytes(1)), "bytes");
    assert_eq!(Code::C as u8 + Code::A as u8, 4);

    assert_eq!(describe(0), "other");
    assert_eq!(describe(1), "one");

    let mut want = vec!["call", "method", "question", "if"];
    if cfg!(tv = "since(@DATE_NEXT@)") {
        want.push("tomorrow's nightly");
    }
    assert_eq!(statements(), Some(want));

    let (named, array, tuple, call, three) = expressions();
    assert_eq!((named.a, named.b, named.this), (1, 2, 0));
    assert_eq!(array, [1, 2]);
    assert_eq!(tuple, (1, 2));
    assert_eq!(call, 40 + 12);
    assert_eq!(three, 3);

    let g: Generic<u8> = Generic(4);
    assert_eq!(g.0, 4);
    assert_eq!(params(1, 2), 1 + 2 + 7 + 5);

    let f = inside::Flags { a: 1, b: 2 };
    assert_eq!(f.a + f.b + f.not_const(), 4);
    assert_eq!(inside::consts(), [1, 2, 3]);

    let c = Carried { kept: 1, also: 2 };
    assert_eq!(c.kept + c.also, 3);

    assert_eq!(macros::picked(), 2);
    let typed = macros::Typed { kept: 7 };
    assert_eq!(typed.kept, 7);
    let nested = macros::Nested::Kept;
    assert!(matches!(nested, macros::Nested::Kept));
    let via = ViaCrate { kept: 1 };
    let renamed = Renamed { kept: 2 };
    assert_eq!(via.kept + renamed.kept, 3);
    let fragments = Fragments { kept: 1, also: 2 };
    assert_eq!(fragments.kept + fragments.also, 3);
}
