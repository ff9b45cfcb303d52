// output: S { a: 1, b: 2, extra: 3 }
// In a `macro_rules!` body inside a gated item, a gated field right after a repetition of
// fields: `struct S { $(pub $f: u8,)* #[g] pub extra: u8 }`.
#[tolvane::gated]
mod m {
    macro_rules! make {
        ($($f:ident),*) => {
            #[derive(Debug)]
            pub struct S {
                $(pub $f: u8,)*
                #[tolvane::since(1.0)]
                pub extra: u8,
                #[tolvane::before(1.0)]
                pub never: u8,
            }
        };
    }
    make!(a, b);
}

fn main() {
    println!("{:?}", m::S { a: 1, b: 2, extra: 3 });
}
