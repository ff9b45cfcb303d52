#[tolvane::attr(stable)]
fn f() {}
