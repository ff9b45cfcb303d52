// output: one two
// A `match` whose scrutinee is an `if` with its two blocks.
#[tolvane::gated]
fn name(c: bool) -> &'static str {
    match if c { 1 } else { 2 } {
        #[tolvane::since(1.0)]
        1 => "one",
        #[tolvane::before(1.0)]
        2 => "never",
        _ => "two",
    }
}

fn main() {
    println!("{} {}", name(true), name(false));
}
