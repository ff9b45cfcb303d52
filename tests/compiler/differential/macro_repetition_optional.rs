// output: S { a: 1, wide: 2, extra: 3 }
// In a `macro_rules!` body inside a gated item, a gated field right after an optional
// repetition, `$(pub $w: u16,)?`.
#[tolvane::gated]
mod m {
    macro_rules! make {
        ($f:ident $(, $w:ident)?) => {
            #[derive(Debug)]
            pub struct S {
                pub $f: u8,
                $(pub $w: u16,)?
                #[tolvane::since(1.0)]
                pub extra: u8,
                #[tolvane::before(1.0)]
                pub never: u8,
            }
        };
    }
    make!(a, wide);
}

fn main() {
    println!("{:?}", m::S { a: 1, wide: 2, extra: 3 });
}
