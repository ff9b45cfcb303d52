// output: 42
// An `expr` fragment that holds a `match` with gated arms, in a gated fn, as an operand of `*`:
// the rewritten fragment keeps its grouping, `(match 1 { _ => 20 } + 1) * 2`.
macro_rules! twice {
    ($e:expr) => {
        #[tolvane::gated]
        fn twice() -> i32 {
            $e * 2
        }
    };
}
twice!(match 1 {
    #[tolvane::before(1.0)]
    1 => 10,
    _ => 20,
} + 1);

fn main() {
    println!("{}", twice());
}
