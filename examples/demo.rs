//! What tolvane sees on the compiler at hand, told by its own macros: the compiler version the
//! selectors are evaluated against, which gated items exist, and what `cfg!` says.
//!
//! Run it with `cargo run --example demo` (and `cargo +nightly run --example demo`).

use std::mem::size_of;

// The channel, from three mutually exclusive selector attributes: exactly one of the three
// constants survives.
#[tolvane::stable]
const CHANNEL: &str = "stable";
#[tolvane::beta]
const CHANNEL: &str = "beta";
#[tolvane::nightly]
const CHANNEL: &str = "nightly (or a development build)";

// The release: the newest `since(1.N)` that holds. Each entry is a `cfg!` of its own.
macro_rules! since_table {
    ($($release:literal)*) => {
        &[$((stringify!($release), tolvane::cfg!(since($release)))),*]
    };
}
const SINCE: &[(&str, bool)] = since_table!(
    1.56 1.57 1.58 1.59 1.60 1.61 1.62 1.63 1.64 1.65 1.66 1.67 1.68 1.69 1.70 1.71 1.72 1.73
    1.74 1.75 1.76 1.77 1.78 1.79 1.80 1.81 1.82 1.83 1.84 1.85 1.86 1.87 1.88 1.89 1.90 1.91
    1.92 1.93 1.94 1.95 1.96 1.97 1.98 1.99 1.100 1.101 1.102 1.103 1.104 1.105 1.106 1.107
    1.108 1.109 1.110 1.111 1.112 1.113 1.114 1.115 1.116 1.117 1.118 1.119 1.120
);

// Gated items: each name exists twice, once for each side of its selector, so exactly one of
// the pair is compiled.
mod gated {
    #[tolvane::stable(1.63)]
    pub const STABLE_1_63: bool = true;
    #[tolvane::not(stable(1.63))]
    pub const STABLE_1_63: bool = false;

    #[tolvane::since(1.80)]
    pub const SINCE_1_80: bool = true;
    #[tolvane::before(1.80)]
    pub const SINCE_1_80: bool = false;

    #[tolvane::nightly(2026-05-20)]
    pub const NIGHTLY_2026_05_20: bool = true;
    #[tolvane::not(nightly(2026-05-20))]
    pub const NIGHTLY_2026_05_20: bool = false;

    #[tolvane::since(2026-01-01)]
    pub const SINCE_2026_01_01: bool = true;
    #[tolvane::before(2026-01-01)]
    pub const SINCE_2026_01_01: bool = false;

    #[tolvane::any(beta, nightly)]
    pub const PRERELEASE: bool = true;
    #[tolvane::not(any(beta, nightly))]
    pub const PRERELEASE: bool = false;

    #[tolvane::all(since(1.70), not(nightly))]
    pub const RELEASED_1_70: bool = true;
    #[tolvane::not(all(since(1.70), not(nightly)))]
    pub const RELEASED_1_70: bool = false;

    // The standard library's own `abs_diff` only where it exists.
    #[tolvane::since(1.60)]
    pub fn distance(a: u32, b: u32) -> u32 {
        a.abs_diff(b)
    }
    #[tolvane::before(1.60)]
    pub fn distance(a: u32, b: u32) -> u32 {
        if a > b {
            a - b
        } else {
            b - a
        }
    }
}

// `attr`: attributes and `const` applied only where a selector holds.
#[tolvane::attr(any(beta, nightly), repr(C, packed))]
#[allow(dead_code)]
struct Header {
    tag: u8,
    len: u32,
}

#[tolvane::attr(since(1.56), derive(Debug, PartialEq))]
struct Point {
    x: i32,
    y: i32,
}

#[tolvane::attr(since(1.56), const)]
fn area(w: u32, h: u32) -> u32 {
    w * h
}

// Usable in a constant only because `attr` made it `const` on every compiler since 1.56.
const AREA: u32 = area(6, 7);

fn main() {
    let release = SINCE.iter().rev().find(|(_, holds)| *holds).map_or("older", |(r, _)| r);
    println!("rustc --version:   {}", env!("TOLVANE_RUSTC_VERSION"));
    println!("tolvane sees:      {} {}", release, CHANNEL);
    println!();
    println!("cfg! values:");
    let cfgs = [
        ("stable", tolvane::cfg!(stable)),
        ("beta", tolvane::cfg!(beta)),
        ("nightly", tolvane::cfg!(nightly)),
        ("since(1.56)", tolvane::cfg!(since(1.56))),
        ("before(1.70)", tolvane::cfg!(before(1.70))),
        ("since(2025-01-01)", tolvane::cfg!(since(2025 - 01 - 01))),
        ("any(beta, nightly)", tolvane::cfg!(any(beta, nightly))),
        ("all(stable, since(1.90))", tolvane::cfg!(all(stable, since(1.90)))),
    ];
    for (selector, value) in cfgs.iter() {
        println!("  {:<30} {}", format!("cfg!({})", selector), value);
    }
    println!();
    println!("gated items:");
    let items = [
        ("#[stable(1.63)]", gated::STABLE_1_63),
        ("#[since(1.80)]", gated::SINCE_1_80),
        ("#[nightly(2026-05-20)]", gated::NIGHTLY_2026_05_20),
        ("#[since(2026-01-01)]", gated::SINCE_2026_01_01),
        ("#[any(beta, nightly)]", gated::PRERELEASE),
        ("#[all(since(1.70), not(nightly))]", gated::RELEASED_1_70),
    ];
    for (attribute, active) in items.iter() {
        println!("  {:<36} {}", attribute, if *active { "kept" } else { "removed" });
    }
    println!();
    println!("attr:");
    println!(
        "  repr(C, packed) where any(beta, nightly): size_of::<Header>() = {}",
        size_of::<Header>()
    );
    let p = Point { x: 1, y: 2 };
    println!(
        "  derive(Debug, PartialEq) since 1.56: {:?}, equal to itself: {}",
        p,
        p == Point { x: 1, y: 2 }
    );
    println!("  const since 1.56: const AREA = area(6, 7) = {}", AREA);
    println!("  distance(3, 10) = {}", gated::distance(3, 10));
}
