// expect: gate-error
// A gate on a compound assignment statement in the block after the method `union`, which is no
// struct body.
use std::collections::BTreeSet;

#[tolvane::gated]
fn kept(a: &BTreeSet<u8>) -> u32 {
    let mut n = 0;
    for _x in a.union(a) {
        #[tolvane::since(1.0)]
        n += 1;
    }
    n
}

#[tolvane::gated]
fn dropped(a: &BTreeSet<u8>) -> u32 {
    let mut n = 0;
    for _x in a.union(a) {
        #[tolvane::before(1.0)]
        n += 1;
    }
    n
}

fn main() {
    let a = BTreeSet::new();
    println!("{} {}", kept(&a), dropped(&a));
}
