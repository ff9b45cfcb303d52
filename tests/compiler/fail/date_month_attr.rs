#[tolvane::nightly(2025-13-01)]
fn f() {}
// The malformed attribute drops its item: else `f` would be defined twice.
fn f() {}
