// output: other three
// A `match` whose scrutinee is an `unsafe` block: the arms' braces are the second group.
static mut X: u8 = 3;

#[tolvane::gated]
fn name(n: u8) -> &'static str {
    match unsafe { X } {
        #[tolvane::before(1.0)]
        3 => "three",
        #[tolvane::since(1.0)]
        3 if n > 0 => "three",
        _ => "other",
    }
}

fn main() {
    println!("{} {}", name(0), name(1));
}
