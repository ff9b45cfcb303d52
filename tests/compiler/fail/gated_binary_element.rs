#[tolvane::gated]
pub fn f(a: u8, b: u8) -> (u8, u8) {
    (#[tolvane::since(1.0)] a + b, 1)
}
