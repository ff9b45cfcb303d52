#[tolvane::since]
fn f() {}
