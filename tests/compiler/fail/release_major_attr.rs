#[tolvane::since(2.0)]
fn f() {}
