#[tolvane::since(2025-02-32)]
pub fn f() {}
