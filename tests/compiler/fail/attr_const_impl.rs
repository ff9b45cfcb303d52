struct S;
#[tolvane::attr(since(1.0), const)]
impl S {
    fn f() {}
}
