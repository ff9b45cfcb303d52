// output: 5
// A negative `literal` fragment takes a method call as a whole: `(-5i32).abs()`.
macro_rules! absolute {
    ($l:literal) => {
        #[tolvane::gated]
        fn absolute() -> i32 {
            #[tolvane::since(1.0)]
            let r = $l.abs();
            r
        }
    };
}
absolute!(-5i32);

fn main() {
    println!("{}", absolute());
}
