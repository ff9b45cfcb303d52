#[tolvane::attr(all(), const)]
struct S;
