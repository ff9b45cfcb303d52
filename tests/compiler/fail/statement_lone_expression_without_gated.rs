pub fn f() -> u8 {
    let x = #[tolvane::since(1.0)] 1;
    x
}
