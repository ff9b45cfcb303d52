#[tolvane::attr(all(), const)]
pub fn f() -> u32 {
    "x"
}
