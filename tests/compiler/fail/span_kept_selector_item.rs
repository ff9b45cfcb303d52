#[tolvane::since(1.0)]
pub fn f() -> u32 {
    "x"
}
