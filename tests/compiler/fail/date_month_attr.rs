#[tolvane::nightly(2025-13-01)]
fn f() {}
