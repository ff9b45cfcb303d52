// output: S { a: 1, b: 2 } [1, 2] (1, 2) 52 3
// Struct-expression fields (shorthand too), array and tuple elements, call arguments, elements
// in a macro's arguments.
#[tolvane::gated]
#[derive(Debug, Default)]
struct S {
    a: u8,
    b: u8,
    #[tolvane::before(1.0)]
    c: String,
}

fn sum(args: &[u32]) -> u32 {
    args.iter().sum()
}

fn pair(a: u32, b: u32) -> u32 {
    a * 10 + b
}

macro_rules! elements {
    ($($t:tt)*) => { [$($t)*] };
}

#[tolvane::gated]
fn expressions() -> (S, [u32; 2], (u8, u8), u32, u32) {
    let a = 1;
    let s = S {
        #[tolvane::since(1.0)]
        a,
        #[tolvane::before(1.0)]
        c: String::new(),
        #[tolvane::since(1.0)]
        b: 2,
        ..Default::default()
    };
    let array = [#[tolvane::before(1.0)] 7, 1, #[tolvane::since(1.0)] 2];
    let tuple = (#[tolvane::before(1.0)] 7u8, 1u8, #[tolvane::since(1.0)] 2u8);
    let call = sum(&[#[tolvane::since(1.0)] 10, #[tolvane::before(1.0)] 20, 30])
        + pair(#[tolvane::before(1.0)] 100, 1, #[tolvane::since(1.0)] 2);
    let three: [u32; 2] = elements!(1, #[tolvane::before(1.0)] 5, 2);
    (s, array, tuple, call, three.iter().sum())
}

fn main() {
    let (s, array, tuple, call, three) = expressions();
    println!("{:?} {:?} {:?} {} {}", s, array, tuple, call, three);
}
