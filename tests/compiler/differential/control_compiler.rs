// Gates whose selectors tell the compilers apart, so that each compiler (and each pretended
// version) keeps other elements; the output says which.
#[tolvane::gated]
#[derive(Debug, Default)]
struct Seen {
    #[tolvane::stable]
    stable: bool,
    #[tolvane::nightly]
    nightly: bool,
    #[tolvane::since(1.60)]
    since_1_60: bool,
    #[tolvane::before(1.60)]
    before_1_60: bool,
    #[tolvane::since(1.80)]
    since_1_80: bool,
    #[tolvane::since(2024-01-01)]
    since_2024: bool,
    #[tolvane::any(beta, all(nightly, before(2025-01-01)))]
    old_nightly: bool,
}

#[tolvane::gated]
fn seen() -> Vec<&'static str> {
    let mut v = vec![];
    #[tolvane::stable]
    v.push("stable");
    #[tolvane::not(stable)]
    v.push("not stable");
    match 1 {
        #[tolvane::before(1.70)]
        1 => v.push("before 1.70"),
        #[tolvane::since(1.70)]
        1 if true => v.push("since 1.70"),
        _ => {}
    }
    #[tolvane::attr(since(1.65), allow(unused))]
    let unused_after_1_65 = 1;
    v.extend([#[tolvane::since(1.56)] "since 1.56", #[tolvane::since(2023-06-01)] "2023 nightly"]);
    v
}

fn main() {
    println!("{:?}", Seen::default());
    println!("{:?}", seen());
}
