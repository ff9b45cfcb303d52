// output: [100, 30]
// A fragment passed on through an internal rule (`@F`) before it lands in an array element of a
// gated fn: `$e * 10` with `$e` = `1 + 2` is 30.
macro_rules! table {
    (@F $e:expr) => {
        #[tolvane::gated]
        fn table() -> [u32; 2] {
            [#[tolvane::before(1.0)] 7, 100, $e * 10]
        }
    };
    ($e:expr) => {
        table!(@F $e);
    };
}
table!(1 + 2);

fn main() {
    println!("{:?}", table());
}
