// output: 7
// A kept gate on a format argument.
#[tolvane::gated]
fn show() {
    let a = 7;
    println!("{}", #[tolvane::since(1.0)] a);
}

fn main() {
    show();
}
