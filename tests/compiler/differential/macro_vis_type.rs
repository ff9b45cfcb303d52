// output: 3 1
// In a `macro_rules!` body inside a gated item, a gate before a type alias that starts with a
// `$v:vis` fragment.
#[tolvane::gated]
mod m {
    macro_rules! make {
        ($v:vis) => {
            #[tolvane::before(1.0)]
            $v type A = u16;
            #[tolvane::since(1.0)]
            $v type A = u8;
        };
    }
    make!(pub);
}

fn main() {
    let a: m::A = 3;
    println!("{} {}", a, std::mem::size_of::<m::A>());
}
