// output: ten other twenty
// In a `macro_rules!` body inside a gated item, gated match arms right after a repetition of
// arms, `$($p => $e,)*`.
#[tolvane::gated]
mod m {
    macro_rules! name {
        ($n:expr; $($p:pat => $e:expr,)*) => {
            match $n {
                $($p => $e,)*
                #[tolvane::since(1.0)]
                20 => "twenty",
                #[tolvane::before(1.0)]
                30 => "never",
                _ => "other",
            }
        };
    }
    pub fn name(n: u8) -> &'static str {
        name!(n; 10 => "ten", 11 => "eleven",)
    }
}

fn main() {
    println!("{} {} {}", m::name(10), m::name(30), m::name(20));
}
