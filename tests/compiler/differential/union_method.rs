// output: 3 3
// The contextual keyword `union` as a method name: the braces after it hold statements, not
// fields.
use std::collections::BTreeSet;

#[tolvane::gated]
fn count(a: &BTreeSet<u8>, b: &BTreeSet<u8>) -> (u32, u32) {
    let mut n = 0;
    let mut m = 0;
    for _x in a.union(b) {
        #[tolvane::since(1.0)]
        {
            n += 1;
        }
        #[tolvane::before(1.0)]
        {
            n += 100;
        }
        #[tolvane::since(1.0)]
        let step = 1;
        #[tolvane::before(1.0)]
        let step = 100;
        m += step;
    }
    (n, m)
}

fn main() {
    let a: BTreeSet<u8> = [1, 2].iter().copied().collect();
    let b: BTreeSet<u8> = [2, 3].iter().copied().collect();
    let (n, m) = count(&a, &b);
    println!("{} {}", n, m);
}
