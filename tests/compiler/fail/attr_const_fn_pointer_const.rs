fn f0() -> u32 {
    0
}
#[tolvane::attr(since(1.0), const)]
pub const X: fn() -> u32 = f0;
// The misapplied attribute drops its item: else `X` would be defined twice.
pub const X: fn() -> u32 = f0;
