// Each item uses an API stable since a later release than this package's rust-version (1.56),
// behind a tolvane selector that requires that release. The `attr` forms keep their item on
// every compiler, so they use APIs that the oldest tested compiler (1.63) has.

#[tolvane::since(1.70)]
pub fn some_and(x: Option<u32>) -> bool {
    x.is_some_and(|v| v > 1)
}

#[tolvane::any(since(1.80), nightly)]
pub static LAZY: std::sync::LazyLock<u32> = std::sync::LazyLock::new(|| 7);

#[tolvane::not(before(1.73))]
pub struct Halves(pub u32);

#[tolvane::all(since(1.73))]
impl Halves {
    pub fn count(&self) -> u32 {
        self.0.div_ceil(2)
    }
}

#[tolvane::attr(since(1.60), const)]
pub fn distance(a: u32, b: u32) -> u32 {
    a.abs_diff(b)
}

#[tolvane::attr(since(1.62), must_use)]
pub fn odd(x: u32) -> Option<u32> {
    (x % 2 == 1).then_some(x)
}

// Inside a gated item: a statement, a match arm and a field initialiser.
#[tolvane::gated]
pub fn some_and_inside(x: Option<u32>) -> bool {
    #[tolvane::since(1.70)]
    let some = x.is_some_and(|v| v > 1);
    #[tolvane::before(1.70)]
    let some = x.map_or(false, |v| v > 1);
    some
}

#[tolvane::gated]
pub fn halves_inside(x: u32) -> u32 {
    match x {
        #[tolvane::since(1.73)]
        1..=9 => x.div_ceil(2),
        10 => 5,
        _ => 0,
    }
}

pub struct Pair {
    pub a: u32,
    pub b: u32,
}

#[tolvane::gated]
pub fn pair_inside(x: u32) -> Pair {
    Pair {
        #[tolvane::since(1.73)]
        a: x.div_ceil(2),
        #[tolvane::before(1.73)]
        a: (x + 1) / 2,
        b: x,
    }
}

// A gated block as the tail of its function, on one line: rustc's `unused_braces` passes over a
// block that has an attribute, and the block must have one in every build of tolvane.
#[tolvane::gated]
pub fn tail_block() -> u32 {
    #[tolvane::since(1.0)]
    { 64 }
}

#[tolvane::gated]
pub fn tail_block_after_let(x: u32) -> u32 {
    let y = x + 1;
    #[tolvane::since(1.0)]
    { y * 2 }
}
