// output: other one other three
// Match arms, with guards, with block bodies and with or-patterns.
#[tolvane::gated]
fn describe(n: u32) -> &'static str {
    match n {
        #[tolvane::before(1.0)]
        0 => "never",
        #[tolvane::since(1.0)]
        1 if n > 0 => "one",
        #[tolvane::before(1.0)]
        _ if true => "never either",
        #[tolvane::since(1.0)]
        2 | 3 if n == 3 => {
            "three"
        }
        #[tolvane::before(1.0)]
        4 => {
            "never"
        }
        _ => "other",
    }
}

fn main() {
    println!("{} {} {} {}", describe(0), describe(1), describe(2), describe(3));
}
