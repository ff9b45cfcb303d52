// output: 1
// A gate whose selector is a `macro_rules!` metavariable, in a body inside a gated item: the
// gate is for the plug-in to expand once the macro has run, as without `gated`.
#[tolvane::gated]
mod m {
    macro_rules! make {
        ($v:tt) => {
            #[tolvane::since($v)]
            pub fn k() -> u8 {
                1
            }
            #[tolvane::before($v)]
            pub fn k() -> u8 {
                0
            }
        };
    }
    make!(1.0);
}

fn main() {
    println!("{}", m::k());
}
