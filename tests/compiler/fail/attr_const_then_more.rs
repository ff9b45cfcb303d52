#[tolvane::attr(stable, const, inline)]
fn f() {}
