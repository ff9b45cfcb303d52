// needs: counting
// output: docs 3, pins 2
// `attr(<true>, a, b)` applies `#[a]` and `#[b]` themselves, so an attribute macro below the
// gated item sees each of them: the doc attributes it counts, the helper it takes away.
#[tolvane::gated]
#[counting::fields]
struct S {
    #[tolvane::attr(since(1.0), doc = "one", pin)]
    a: u8,
    #[tolvane::attr(before(1.0), doc = "never", pin)]
    b: u8,
    /// Two.
    #[tolvane::attr(all(), pin, doc = "three")]
    c: u8,
}

fn main() {
    let s = S { a: 1, b: 2, c: 3 };
    assert_eq!(s.a + s.b + s.c, 6);
    println!("docs {}, pins {}", S::DOCS, S::PINS);
}
