// output: W(2)
// In a `macro_rules!` body inside a gated item, a gate before a generic tuple struct that starts
// with a `$v:vis` fragment.
#[tolvane::gated]
mod m {
    macro_rules! make {
        ($v:vis) => {
            #[tolvane::since(1.0)]
            #[derive(Debug)]
            $v struct W<T>(pub T);
            #[tolvane::before(1.0)]
            $v struct W<T>(pub T, pub T);
        };
    }
    make!(pub);
}

fn main() {
    println!("{:?}", m::W(2));
}
