fn f0() -> u32 {
    0
}
#[tolvane::attr(since(1.0), const)]
pub static Y: fn() -> u32 = f0;
// The misapplied attribute drops its item: else `Y` would be defined twice.
pub static Y: fn() -> u32 = f0;
