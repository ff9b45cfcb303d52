// Option::is_some_and is stable since 1.70, after this package's rust-version.
pub fn control(x: Option<u32>) -> bool {
    x.is_some_and(|v| v > 1)
}
