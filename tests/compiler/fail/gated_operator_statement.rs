#[tolvane::gated]
fn f() -> u8 {
    let mut x = 1;
    #[tolvane::before(1.0)]
    x += 1;
    x
}
