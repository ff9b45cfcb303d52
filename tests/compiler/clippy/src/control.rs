// u32::abs_diff is stable since 1.60, after this package's rust-version.
pub fn control(a: u32, b: u32) -> u32 {
    a.abs_diff(b)
}
