// output: 1 2 3
// Gates carried by `cfg_attr`, beside other attributes in it and under a false predicate.
#[tolvane::gated]
#[derive(Default)]
struct Carried {
    #[cfg_attr(all(), tolvane::before(1.0))]
    dropped: u8,
    #[cfg_attr(any(), tolvane::before(1.0))]
    kept: u8,
    #[cfg_attr(all(), tolvane::since(1.0), allow(unused))]
    also: u8,
}

#[tolvane::gated]
fn statements() -> u8 {
    #[cfg_attr(all(), tolvane::before(1.0))]
    let x = 1;
    #[cfg_attr(all(), allow(unused), tolvane::since(1.0))]
    let x = 3;
    x
}

fn main() {
    let c = Carried { kept: 1, also: 2 };
    println!("{} {} {}", c.kept, c.also, statements());
}
