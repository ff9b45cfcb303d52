#[tolvane::attr(foo, inline)]
fn f() {}
