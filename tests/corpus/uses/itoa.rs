pub fn use_itoa(n: u64, m: i128) -> usize {
    let mut buffer = Buffer::new();
    let a = buffer.format(n).len();
    a + Buffer::new().format(m).len() + Buffer::default().format(-1i8).len()
}
