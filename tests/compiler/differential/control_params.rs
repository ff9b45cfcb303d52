// output: 4 17 1
// Generic parameters, fn parameters, closure parameters, struct-pattern fields.
#[tolvane::gated]
struct Generic<#[tolvane::since(1.0)] T, #[tolvane::before(1.0)] U>(T);

#[derive(Default)]
struct Named {
    a: u8,
    c: u8,
}

#[tolvane::gated]
fn params(#[tolvane::before(1.0)] skipped: u8, kept: u8, #[tolvane::since(1.0)] also: u8) -> u8 {
    let f = |#[tolvane::before(1.0)] x: u8, y: u8| y;
    let Named { a, #[tolvane::before(1.0)] c, .. } = Named { a: 5, ..Default::default() };
    kept + also + f(7) + a
}

#[tolvane::gated]
fn generic<#[tolvane::before(1.0)] T: Copy, #[tolvane::since(1.0)] T: Default + Into<u8>>() -> u8 {
    T::default().into() + 1
}

fn main() {
    let g: Generic<u8> = Generic(4);
    println!("{} {} {}", g.0, params(2, 3), generic::<u8>());
}
