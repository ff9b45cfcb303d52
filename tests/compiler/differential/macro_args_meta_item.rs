// output: 1 false
// A user's macro whose first rule takes `#[$m:meta] $i:item`: a kept gate on the item leaves no
// attribute, so the second rule takes it.
macro_rules! m {
    (#[$m:meta] $i:item) => {
        #[$m]
        $i
        const HAD_ATTRIBUTE: bool = true;
    };
    ($i:item) => {
        $i
        const HAD_ATTRIBUTE: bool = false;
    };
}

#[tolvane::gated]
mod inner {
    m! {
        #[tolvane::since(1.0)]
        pub fn one() -> u8 {
            1
        }
    }
    pub const HAD: bool = HAD_ATTRIBUTE;
}

fn main() {
    println!("{} {}", inner::one(), inner::HAD);
}
