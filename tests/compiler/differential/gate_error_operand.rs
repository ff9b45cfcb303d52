// expect: gate-error
// A gate on the right operand of a comparison, after a `<` that opens no generic arguments.
#[tolvane::gated]
fn kept(a: u8, b: u8) -> bool {
    a < #[tolvane::since(1.0)] b
}

#[tolvane::gated]
fn dropped(a: u8, b: u8) -> bool {
    a < #[tolvane::before(1.0)] b
}

fn main() {
    println!("{} {}", kept(1, 2), dropped(1, 2));
}
