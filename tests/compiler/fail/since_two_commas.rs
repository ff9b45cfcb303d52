#[tolvane::since(1.34,,)]
fn f() {}
