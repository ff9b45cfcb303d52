// expect: gate-error
// A gate on a tuple element that is a binary expression, which rustc would put on its first
// operand.
#[tolvane::gated]
fn kept(a: u8, b: u8) -> (u8, u8) {
    (#[tolvane::since(1.0)] a + b, 1)
}

#[tolvane::gated]
fn dropped(a: u8, b: u8) -> (u8, u8) {
    (#[tolvane::before(1.0)] a + b, 1)
}

fn main() {
    println!("{:?} {:?}", kept(1, 2), dropped(1, 2));
}
