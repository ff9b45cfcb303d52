// expect: gate-error
// A gate on a closure's body, which is a lone expression: `cfg` cannot remove it.
#[tolvane::gated]
fn kept() -> u8 {
    let f = |x: u8| #[tolvane::since(1.0)] x;
    f(1)
}

#[tolvane::gated]
fn dropped() -> u8 {
    let f = |x: u8| #[tolvane::before(1.0)] x;
    f(1)
}

fn main() {
    println!("{} {}", kept(), dropped());
}
