// The floor the deep-nesting test measures rustc against: macros that read nothing. `attr` is
// the identity attribute macro, `func` a function-like macro that ignores its input.
extern crate proc_macro;

use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn attr(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}

#[proc_macro]
pub fn func(_input: TokenStream) -> TokenStream {
    "true".parse().unwrap()
}
