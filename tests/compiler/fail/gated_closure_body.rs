#[tolvane::gated]
pub fn f() -> impl Fn(u8) -> u8 {
    |x| #[tolvane::since(1.0)] x
}
