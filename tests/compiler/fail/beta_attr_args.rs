#[tolvane::beta(1.34)]
fn f() {}
// The malformed attribute drops its item: else `f` would be defined twice.
fn f() {}
