// output: 2
// In a `macro_rules!` body inside a gated item, a gated `let` right after an `item` fragment.
#[tolvane::gated]
mod m {
    macro_rules! make {
        ($i:item) => {
            pub fn two() -> u8 {
                $i
                #[tolvane::since(1.0)]
                let v = inner();
                #[tolvane::before(1.0)]
                let v = 0;
                v
            }
        };
    }
    make!(fn inner() -> u8 { 2 });
}

fn main() {
    println!("{}", m::two());
}
