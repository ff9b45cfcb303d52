struct S;
#[tolvane::attr(since(1.0), const)]
impl S {
    fn f() {}
}
// The misapplied attribute drops its item: else `S::f` would be defined twice.
impl S {
    fn f() {}
}
