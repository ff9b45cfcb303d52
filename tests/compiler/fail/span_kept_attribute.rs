#[tolvane::attr(all(), derive(Nonexistent))]
pub struct S;
