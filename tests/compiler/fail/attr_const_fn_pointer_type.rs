#[tolvane::attr(since(1.0), const)]
pub type T = fn() -> u32;
// The misapplied attribute drops its item: else `T` would be defined twice.
pub type T = fn() -> u32;
