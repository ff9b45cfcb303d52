// output: 1 2 3 4 5
// The paths gates are written under: `::tolvane`, a renamed crate (`gated(tv)`), `$crate` in an
// exported macro (`gated($crate::__tv)`), and gated items nested in one another.
extern crate tolvane as tv;

#[doc(hidden)]
pub mod __tv {
    pub use tolvane::*;
}

#[tolvane::gated]
struct Absolute {
    #[::tolvane::before(1.0)]
    dropped: String,
    #[::tolvane::since(1.0)]
    kept: u8,
}

#[tv::gated(tv)]
struct Renamed {
    #[tv::before(1.0)]
    dropped: String,
    #[tv::since(1.0)]
    kept: u8,
}

macro_rules! exported {
    () => {
        #[$crate::__tv::gated($crate::__tv)]
        pub struct ViaCrate {
            #[$crate::__tv::before(1.0)]
            pub dropped: String,
            pub kept: u8,
        }
    };
}
exported!();

#[tolvane::gated]
mod outer {
    #[tolvane::gated]
    pub enum Nested {
        #[tolvane::since(1.0)]
        Kept(u8),
        #[tolvane::before(1.0)]
        Dropped,
    }

    pub fn inner() -> u8 {
        #[tolvane::before(1.0)]
        let v = 0;
        #[tolvane::since(1.0)]
        let v = 5;
        v
    }
}

fn main() {
    let outer::Nested::Kept(four) = outer::Nested::Kept(4);
    println!("{} {} {} {} {}", Absolute { kept: 1 }.kept, Renamed { kept: 2 }.kept,
             ViaCrate { kept: 3 }.kept, four, outer::inner());
}
