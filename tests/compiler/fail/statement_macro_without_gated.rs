pub fn f() {
    #[tolvane::since(1.0)]
    println!("x");
}
