#[tolvane::beta(1.34)]
fn f() {}
