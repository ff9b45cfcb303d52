//! `#[identity::identity]`: the item, unchanged, as the compiler's own handle: the floor of any
//! attribute macro.
//!
//! `#[identity::allow_prefix]`: the item behind `#[allow(clippy::incompatible_msrv)]`, the
//! tokens made here one by one. What a kept item costs the compiler beyond the identity, with
//! no work of tolvane's own in it. `#[identity::allow_parsed]`: the same output, the prefix
//! parsed from its text in one call of the compiler.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};

#[proc_macro_attribute]
pub fn identity(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}

#[proc_macro_attribute]
pub fn allow_prefix(_args: TokenStream, item: TokenStream) -> TokenStream {
    let path: TokenStream = vec![
        TokenTree::Ident(Ident::new("clippy", Span::call_site())),
        TokenTree::Punct(Punct::new(':', Spacing::Joint)),
        TokenTree::Punct(Punct::new(':', Spacing::Alone)),
        TokenTree::Ident(Ident::new("incompatible_msrv", Span::call_site())),
    ]
    .into_iter()
    .collect();
    let allow: TokenStream = vec![
        TokenTree::Ident(Ident::new("allow", Span::call_site())),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, path)),
    ]
    .into_iter()
    .collect();
    let mut out: TokenStream = vec![
        TokenTree::Punct(Punct::new('#', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Bracket, allow)),
    ]
    .into_iter()
    .collect();
    out.extend(std::iter::once(item));
    out
}

#[proc_macro_attribute]
pub fn allow_parsed(_args: TokenStream, item: TokenStream) -> TokenStream {
    let mut out: TokenStream = "#[allow(clippy::incompatible_msrv)]".parse().unwrap();
    out.extend(std::iter::once(item));
    out
}
