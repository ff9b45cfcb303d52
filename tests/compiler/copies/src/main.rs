// Both copies expand items in one crate, also on the same item, and agree on the compiler.

#[tolvane::since(1.56)]
#[tolvane2::since(1.56)]
fn kept_by_both() -> u32 {
    1
}

#[tolvane::attr(all(), const)]
fn const_by_original() -> u32 {
    2
}

#[tolvane2::attr(all(), const)]
fn const_by_copy() -> u32 {
    3
}

const SUM: u32 = const_by_original() + const_by_copy();

#[tolvane::attr(all(), derive(Clone, Copy))]
#[tolvane2::attr(all(), derive(Debug, PartialEq))]
struct Both(u8);

fn main() {
    assert_eq!(kept_by_both() + SUM, 6);
    assert_eq!(Both(1), Both(1).clone());
    assert_eq!(tolvane::cfg!(stable), tolvane2::cfg!(stable));
    assert_eq!(tolvane::cfg!(nightly), tolvane2::cfg!(nightly));
    assert_eq!(tolvane::cfg!(since(1.@MINOR@)), tolvane2::cfg!(since(1.@MINOR@)));
    assert!(tolvane2::cfg!(since(1.@MINOR@)) && !tolvane::cfg!(since(1.@MINOR_NEXT@)));
}
