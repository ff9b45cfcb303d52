// Misapplied `const` is an error even where the selector holds on no compiler.
#[tolvane::attr(before(1.0), const)]
pub struct S;
// The misapplied attribute drops its item: else `S` would be defined twice.
pub struct S;
