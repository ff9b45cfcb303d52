#[tolvane::since(2025-02-32)]
pub fn f() {}
// The malformed attribute drops its item: else `f` would be defined twice.
fn f() {}
