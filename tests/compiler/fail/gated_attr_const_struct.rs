#[tolvane::gated]
mod m {
    #[tolvane::attr(before(1.0), const)]
    pub struct S;
}
