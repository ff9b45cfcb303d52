// output: Named { a: 1, b: 2 } Tuple(3, 5) 4 [Bytes(1), Blocks { count: 2 }, Tuple(6)] 4
// Fields (named, tuple, of unions and of variants) and variants (with payloads and
// discriminants), each with a kept and a dropped gate.
#[tolvane::gated]
#[derive(Debug, Default)]
struct Named {
    a: u8,
    #[tolvane::since(1.0)]
    /// Kept, with its doc comment.
    b: u8,
    /// Dropped with its doc comment and the attribute before the gate.
    #[allow(unused)]
    #[tolvane::before(1.0)]
    c: String,
}

#[tolvane::gated]
#[derive(Debug)]
struct Tuple(#[tolvane::before(1.0)] String, u8, #[tolvane::since(1.0)] u16);

#[tolvane::gated]
union Either {
    #[tolvane::before(1.0)]
    text: std::mem::ManuallyDrop<String>,
    number: u32,
}

#[tolvane::gated]
#[derive(Debug)]
enum Limit {
    Bytes(u64),
    #[tolvane::before(1.0)]
    Pages(std::num::NonZeroU32),
    #[tolvane::since(1.0)]
    Blocks { count: u32, #[tolvane::before(1.0)] size: u32 },
    Tuple(#[tolvane::before(1.0)] String, u8),
}

#[tolvane::gated]
#[repr(u8)]
enum Code {
    A = 1,
    #[tolvane::before(1.0)]
    B = 2,
    #[tolvane::since(1.0)]
    C = 3,
}

fn main() {
    let e = Either { number: 4 };
    let limits = [Limit::Bytes(1), Limit::Blocks { count: 2 }, Limit::Tuple(6)];
    println!("{:?} {:?} {} {:?} {}", Named { a: 1, b: 2 }, Tuple(3, 5), unsafe { e.number },
             limits, Code::A as u8 + Code::C as u8);
}
