#[tolvane::before(x)]
fn f() {}
