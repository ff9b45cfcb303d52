// output: 6
// An `expr` fragment holding a binary expression, multiplied in a gated fn that a macro writes:
// the fragment stays one operand, `(1 + 2) * 2`.
macro_rules! double {
    ($e:expr) => {
        #[tolvane::gated]
        fn double() -> u32 {
            #[tolvane::since(1.0)]
            let k = 2;
            $e * k
        }
    };
}
double!(1 + 2);

fn main() {
    println!("{}", double());
}
