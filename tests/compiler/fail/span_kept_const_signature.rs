#[tolvane::attr(all(), const)]
pub fn f() -> Strnig {
    0
}
