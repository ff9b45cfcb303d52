pub fn f() -> u8 {
    #[tolvane::since(1.0)]
    let x = 1;
    x
}
