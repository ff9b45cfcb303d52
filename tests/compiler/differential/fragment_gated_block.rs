// output: 6
// A `block` fragment with gated `let`s, in a gated fn, as an operand of `*`.
macro_rules! twice {
    ($b:block) => {
        #[tolvane::gated]
        fn twice() -> i32 {
            let r = -$b * 2;
            -r
        }
    };
}
twice!({
    #[tolvane::before(1.0)]
    let q = 1;
    #[tolvane::since(1.0)]
    let q = 3;
    q
});

fn main() {
    println!("{}", twice());
}
