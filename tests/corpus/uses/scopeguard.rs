pub fn use_guards() -> u32 {
    let mut n = 0;
    {
        defer! {
            let _ = 1;
        }
        defer_on_success! {
            let _ = 2;
        }
        defer_on_unwind! {
            let _ = 3;
        }
        let mut g = crate::guard(&mut n, |v| *v += 1);
        **g += 1;
    }
    n
}
