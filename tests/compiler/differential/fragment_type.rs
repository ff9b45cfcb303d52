// output: 7
// A `ty` fragment with a `+` behind a reference: `&$t` with `$t` = `dyn Debug + Send` is
// `&(dyn Debug + Send)`, no ambiguous `+`.
use std::fmt::Debug;

macro_rules! show {
    ($t:ty) => {
        #[tolvane::gated]
        fn show() -> String {
            let v: &$t = &7;
            #[tolvane::since(1.0)]
            let s = format!("{:?}", v);
            s
        }
    };
}
show!(dyn Debug + Send);

fn main() {
    println!("{}", show());
}
