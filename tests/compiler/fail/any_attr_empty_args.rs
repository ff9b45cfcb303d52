#[tolvane::any()]
fn f() {}
