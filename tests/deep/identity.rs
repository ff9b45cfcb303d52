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

// `invisible!(N; path; tokens)` is `#[path(«…«tokens»…»)] pub fn f() {}` with the tokens inside N
// invisible groups: deeper than declarative macros can nest them at a tolerable cost.
#[proc_macro]
pub fn invisible(input: TokenStream) -> TokenStream {
    use proc_macro::{Delimiter, Group, Punct, Spacing, TokenTree};
    let mut parts = vec![Vec::new()];
    for tree in input {
        match &tree {
            TokenTree::Punct(p) if p.as_char() == ';' && parts.len() < 3 => parts.push(Vec::new()),
            _ => parts.last_mut().unwrap().push(tree),
        }
    }
    let depth: usize = parts[0][0].to_string().parse().unwrap();
    let mut inner: TokenStream = parts[2].iter().cloned().collect();
    for _ in 0..depth {
        inner = TokenTree::Group(Group::new(Delimiter::None, inner)).into();
    }
    let mut attribute: TokenStream = parts[1].iter().cloned().collect();
    attribute.extend(Some(TokenTree::Group(Group::new(Delimiter::Parenthesis, inner))));
    let mut out: TokenStream = TokenTree::Punct(Punct::new('#', Spacing::Alone)).into();
    out.extend(Some(TokenTree::Group(Group::new(Delimiter::Bracket, attribute))));
    out.extend("pub fn f() {}".parse::<TokenStream>().unwrap());
    out
}
