// output: 1
// In a `macro_rules!` body inside a gated item, a gate right after a repetition of attributes:
// `$(#[$a])* #[g] pub fn k()`.
#[tolvane::gated]
mod m {
    macro_rules! make {
        ($(#[$a:meta])*) => {
            $(#[$a])*
            #[tolvane::since(1.0)]
            pub fn k() -> u8 {
                1
            }
            $(#[$a])*
            #[tolvane::before(1.0)]
            pub fn k() -> u8 {
                0
            }
        };
    }
    make!(#[inline] #[must_use]);
}

fn main() {
    println!("{}", m::k());
}
