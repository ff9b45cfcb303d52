// output: -3
// An `expr` fragment negated as a whole: `-(1 + 2)`.
macro_rules! negate {
    ($e:expr) => {
        #[tolvane::gated]
        fn negate() -> i32 {
            #[tolvane::before(1.0)]
            let _unused = 0;
            -$e
        }
    };
}
negate!(1 + 2);

fn main() {
    println!("{}", negate());
}
