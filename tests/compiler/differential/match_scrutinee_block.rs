// output: kept 2
// A `match` whose scrutinee is a block, `match { n } { .. }`.
#[tolvane::gated]
fn name(n: u8) -> (&'static str, u8) {
    let s = match { n } {
        #[tolvane::before(1.0)]
        2 => "dropped",
        #[tolvane::since(1.0)]
        2 => "kept",
        _ => "other",
    };
    (s, n)
}

fn main() {
    let (s, n) = name(2);
    println!("{} {}", s, n);
}
