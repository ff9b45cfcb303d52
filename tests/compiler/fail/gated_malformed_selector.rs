#[tolvane::gated]
struct S {
    #[tolvane::stable(2.0)]
    a: u8,
}
