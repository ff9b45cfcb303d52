// output: 1
// In a `macro_rules!` body inside a gated item, a gate before a fn that starts with a `$v:vis`
// fragment.
#[tolvane::gated]
mod m {
    macro_rules! make {
        ($v:vis) => {
            #[tolvane::since(1.0)]
            $v fn k() -> u8 {
                1
            }
            #[tolvane::before(1.0)]
            $v fn k() -> u8 {
                0
            }
        };
    }
    make!(pub);
}

fn main() {
    println!("{}", m::k());
}
