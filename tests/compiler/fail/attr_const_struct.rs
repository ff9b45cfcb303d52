#[tolvane::attr(all(), const)]
struct S;
// The misapplied attribute drops its item: else `S` would be defined twice.
struct S;
