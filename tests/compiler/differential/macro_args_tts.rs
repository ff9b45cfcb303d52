// output: 2 [a b]
// A user's macro that takes token trees and counts them: a kept gate adds none.
macro_rules! count {
    () => { 0usize };
    ($head:tt $($rest:tt)*) => { 1usize + count!($($rest)*) };
}

#[tolvane::gated]
fn counted() -> (usize, &'static str) {
    (count!(#[tolvane::since(1.0)] a b), stringify!([#[tolvane::since(1.0)] a b]))
}

fn main() {
    let (n, text) = counted();
    println!("{} {}", n, text);
}
