// output: 2 [ab]
// A user's macro that takes token trees and counts them: a kept gate adds none. The text is
// printed without its whitespace, which says how the tokens were printed, not which.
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
    println!("{} {}", n, text.split_whitespace().collect::<String>());
}
