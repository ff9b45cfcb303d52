// output: {#[cfg(any())]ab}
// Gates inside a macro's arguments that the macro only turns into text: a kept gate leaves
// nothing, a dropped one `#[cfg(any())]`, as written by hand. The text is printed without its
// whitespace, which says how the tokens were printed, not which.
#[tolvane::gated]
fn text() -> &'static str {
    stringify!({ #[tolvane::before(1.0)] a #[tolvane::since(1.0)] b })
}

fn main() {
    println!("{}", text().split_whitespace().collect::<String>());
}
