// output: Some(["call", "method", "question", "if", "loop", "match"]) 2 2
// `let`, items in blocks, expression statements (calls, method calls, macros, `?`, `return`,
// blocks, `if`, `match`, loops) and tail expressions.
fn bump(v: &mut Vec<&'static str>, s: &'static str) -> Option<()> {
    v.push(s);
    Some(())
}

#[tolvane::gated]
fn statements() -> Option<Vec<&'static str>> {
    let mut v = Vec::new();
    #[tolvane::before(1.0)]
    let x = 1;
    #[tolvane::since(1.0)]
    let x = 2;
    #[tolvane::before(1.0)]
    fn inner() -> u8 {
        1
    }
    #[tolvane::since(1.0)]
    fn inner() -> u8 {
        2
    }
    assert_eq!(inner(), 2);
    #[tolvane::before(1.0)]
    bump(&mut v, "call dropped");
    #[tolvane::since(1.0)]
    bump(&mut v, "call");
    #[tolvane::before(1.0)]
    v.push("method dropped");
    #[tolvane::since(1.0)]
    v.push("method");
    #[tolvane::before(1.0)]
    println!("macro dropped");
    #[tolvane::before(1.0)]
    bump(&mut v, "question dropped")?;
    #[tolvane::since(1.0)]
    bump(&mut v, "question")?;
    #[tolvane::before(1.0)]
    {
        v.push("block dropped");
    }
    #[tolvane::since(1.0)]
    if x == 2 {
        v.push("if");
    }
    #[tolvane::before(1.0)]
    for _ in 0..1 {
        v.push("for dropped");
    }
    #[tolvane::since(1.0)]
    while v.len() < 5 {
        v.push("loop");
    }
    #[tolvane::since(1.0)]
    match x {
        2 => v.push("match"),
        _ => {}
    }
    #[tolvane::before(1.0)]
    return None;
    let unit: () = {
        #[tolvane::before(1.0)]
        5
    };
    assert_eq!(unit, ());
    #[tolvane::since(1.0)]
    Some(v)
}

#[tolvane::gated]
fn tail(x: u8) -> u8 {
    let y = {
        #[tolvane::since(1.0)]
        x
    };
    y
}

fn main() {
    println!("{:?} {} {}", statements(), tail(2), {
        let t: u8 = tail(2);
        t
    });
}
