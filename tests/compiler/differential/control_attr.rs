// output: 1 2 3 Flags { a: 1, b: 2 }
// `attr` inside: attributes applied or not, and `const` on a nested fn and on an impl fn (the
// second on one line with a warning after it, whose place B must map back across the inserted
// `const`).
#[tolvane::gated]
mod inside {
    #[derive(Debug)]
    pub struct Flags {
        #[tolvane::attr(since(1.0), allow(unused), doc = "kept")]
        pub a: u8,
        #[tolvane::attr(before(1.0), deprecated)]
        pub b: u8,
    }

    pub fn one() -> u8 {
        #[tolvane::attr(since(1.0), const)]
        fn one() -> u8 {
            1
        }
        const ONE: u8 = one();
        ONE
    }

    impl Flags {
        #[tolvane::attr(since(1.0), const)] pub fn two() -> u8 { let unused = 0; 2 }
        pub const TWO: u8 = Flags::two();
        #[tolvane::attr(before(1.0), const)]
        pub fn three(&self) -> u8 {
            self.a + self.b
        }
    }
}

fn main() {
    let f = inside::Flags { a: 1, b: 2 };
    println!("{} {} {} {:?}", inside::one(), inside::Flags::TWO, f.three(), f);
}
