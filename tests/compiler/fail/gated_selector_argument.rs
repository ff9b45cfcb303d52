#[tolvane::gated(since(1.0))]
pub struct S {
    pub a: u8,
}
