// `tolvane::cfg!` is the literal `true` or `false`, usable wherever a boolean literal is: const
// and static initialisers, array lengths, conditions, patterns' scrutinees, other macros'
// arguments; also when its selector comes from a declarative macro's fragment.
#![allow(dead_code)]

const STABLE: bool = tolvane::cfg!(stable);
const _: () = assert!(STABLE == cfg!(tv = "stable"));
const _: () = assert!(tolvane::cfg!(since(1.@MINOR@)) == cfg!(tv = "since(1.@MINOR@)"));
const _: () = assert!(tolvane::cfg!(before(1.@MINOR@)) == cfg!(tv = "before(1.@MINOR@)"));
const _: () = assert!(tolvane::cfg!(nightly(@DATE@)) == cfg!(tv = "nightly(@DATE@)"));
const _: () = assert!(tolvane::cfg!(since(@DATE@)) == cfg!(tv = "since(@DATE@)"));
const _: () = assert!(tolvane::cfg!(any(all(beta), not(not(nightly)), stable(1.@MINOR@.@PATCH@)))
    == cfg!(tv = "any(all(beta), not(not(nightly)), stable(1.@MINOR@.@PATCH@))"));
static NIGHTLY: bool = tolvane::cfg!(nightly);
const LEN: usize = tolvane::cfg!(all()) as usize + tolvane::cfg!(any()) as usize;
const ONE: [u8; LEN] = [7];

macro_rules! since_expr {
    ($e:expr) => {
        tolvane::cfg!(since($e))
    };
}

macro_rules! selector_meta {
    ($m:meta) => {
        tolvane::cfg!($m)
    };
}

macro_rules! selector_tts {
    ($($t:tt)*) => {
        tolvane::cfg!($($t)*)
    };
}

macro_rules! outer {
    ($e:expr) => {
        inner!($e)
    };
}
macro_rules! inner {
    ($e:expr) => {
        tolvane::cfg!(before($e))
    };
}

// The deepest nesting there is: 256 levels of `not`, an even number.
const _: () = assert!(tolvane::cfg!(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(stable))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))) == STABLE);

fn main() {
    assert_eq!(NIGHTLY, cfg!(tv = "nightly"));
    assert_eq!(ONE.len(), 1);

    let beta;
    if tolvane::cfg!(beta) {
        beta = true;
    } else {
        beta = false;
    }
    assert_eq!(beta, cfg!(tv = "beta"));

    let word = match tolvane::cfg!(not(stable)) {
        true => "not stable",
        false => "stable",
    };
    assert_eq!(word == "stable", cfg!(tv = "stable"));

    assert!(tolvane::cfg!(since(1.56)) && !tolvane::cfg!(before(1.56)));
    assert_eq!(!tolvane::cfg!(since(1.@MINOR_NEXT@)), cfg!(tv = "before(1.@MINOR_NEXT@)"));
    let mut seen = 0;
    while tolvane::cfg!(all(since(1.0), any(stable, beta, nightly))) && seen < 3 {
        seen += 1;
    }
    assert_eq!(seen, 3);

    assert_eq!(since_expr!(1.@MINOR@), cfg!(tv = "since(1.@MINOR@)"));
    assert_eq!(since_expr!(@DATE@), cfg!(tv = "since(@DATE@)"));
    assert_eq!(selector_meta!(any(beta, nightly)), cfg!(tv = "any(beta, nightly)"));
    assert_eq!(selector_meta!(stable), cfg!(tv = "stable"));
    assert_eq!(outer!(1.@MINOR_NEXT@), cfg!(tv = "before(1.@MINOR_NEXT@)"));
    let kind = match true {
        tolvane::cfg!(stable) => "stable",
        tolvane::cfg!(not(stable)) => "other",
    };
    assert_eq!(kind == "stable", cfg!(tv = "stable"));
    assert_eq!(selector_tts!(not(since(1.@MINOR_NEXT@))), cfg!(tv = "not(since(1.@MINOR_NEXT@))"));
}
