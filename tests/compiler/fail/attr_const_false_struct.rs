// Misapplied `const` is an error on every compiler, not only where the selector holds.
#[tolvane::attr(nightly, const)]
struct S;
// The misapplied attribute drops its item: else `S` would be defined twice.
struct S;
