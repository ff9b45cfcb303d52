// output: S { kept: 1 }
// A gate whose path starts with the raw identifier `r#tolvane`, the same crate.
#[tolvane::gated]
#[derive(Debug)]
struct S {
    #[r#tolvane::before(1.0)]
    dropped: u8,
    #[r#tolvane::since(1.0)]
    kept: u8,
}

fn main() {
    println!("{:?}", S { kept: 1 });
}
