// output: S { kept: 2 } 1
// Gates two `cfg_attr`s deep, on a field and on a statement.
#[tolvane::gated]
#[derive(Debug)]
struct S {
    #[cfg_attr(all(), cfg_attr(all(), tolvane::before(1.0)))]
    dropped: u8,
    #[cfg_attr(all(), cfg_attr(all(), tolvane::since(1.0)))]
    kept: u8,
}

#[tolvane::gated]
fn statements() -> u8 {
    let mut n = 0;
    #[cfg_attr(all(), cfg_attr(all(), tolvane::before(1.0)))]
    {
        n += 10;
    }
    #[cfg_attr(all(), cfg_attr(all(), tolvane::since(1.0)))]
    {
        n += 1;
    }
    n
}

fn main() {
    println!("{:?} {}", S { kept: 2 }, statements());
}
