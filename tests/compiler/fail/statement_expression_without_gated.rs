pub fn f(v: &mut Vec<u8>) {
    #[tolvane::before(1.0)]
    v.push(1);
}
