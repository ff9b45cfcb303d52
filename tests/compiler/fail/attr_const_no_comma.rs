#[tolvane::attr(stable const)]
fn f() {}
