//! The differential test's own attribute macro, an observer of the attributes that reach an
//! attribute macro below `#[tolvane::gated]`: `#[counting::fields]` on a struct with named
//! fields counts the `#[doc]` attributes and the `#[pin]` helpers on its fields, takes the
//! helpers away (rustc knows no `pin` attribute) and adds `impl S { pub const DOCS: usize;
//! pub const PINS: usize; }`. It sees each attribute as written: a `cfg_attr` counts as neither.
extern crate proc_macro;

use proc_macro::{Delimiter, Group, TokenStream, TokenTree};

// The name of an attribute, `#` and a bracket group, starting at `trees[i]`.
fn attribute_name(trees: &[TokenTree], i: usize) -> Option<String> {
    match (trees.get(i), trees.get(i + 1)) {
        (Some(TokenTree::Punct(p)), Some(TokenTree::Group(g)))
            if p.as_char() == '#' && g.delimiter() == Delimiter::Bracket =>
        {
            match g.stream().into_iter().next() {
                Some(TokenTree::Ident(name)) => Some(name.to_string()),
                _ => Some(String::new()),
            }
        }
        _ => None,
    }
}

#[proc_macro_attribute]
pub fn fields(_args: TokenStream, item: TokenStream) -> TokenStream {
    let trees: Vec<TokenTree> = item.into_iter().collect();
    let mut name = None;
    let mut out = Vec::new();
    let (mut docs, mut pins) = (0usize, 0usize);
    for (k, tree) in trees.iter().enumerate() {
        match tree {
            TokenTree::Ident(i) if k > 0 && trees[k - 1].to_string() == "struct" => {
                name = Some(i.to_string());
                out.push(tree.clone());
            }
            TokenTree::Group(g) if g.delimiter() == Delimiter::Brace => {
                let body: Vec<TokenTree> = g.stream().into_iter().collect();
                let mut kept = Vec::new();
                let mut j = 0;
                while j < body.len() {
                    match attribute_name(&body, j).as_deref() {
                        Some("doc") => docs += 1,
                        Some("pin") => {
                            pins += 1;
                            j += 2;
                            continue;
                        }
                        _ => {}
                    }
                    kept.push(body[j].clone());
                    j += 1;
                }
                let mut rebuilt = Group::new(Delimiter::Brace, kept.into_iter().collect());
                rebuilt.set_span(g.span());
                out.push(TokenTree::Group(rebuilt));
            }
            _ => out.push(tree.clone()),
        }
    }
    let mut stream: TokenStream = out.into_iter().collect();
    let name = name.expect("#[counting::fields] goes on a struct");
    let counts = format!(
        "impl {} {{ pub const DOCS: usize = {}; pub const PINS: usize = {}; }}",
        name, docs, pins
    );
    stream.extend(counts.parse::<TokenStream>().unwrap());
    stream
}
