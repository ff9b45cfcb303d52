// A proc macro that writes the tokens rustc hands it to the file named by $TOKEN_DUMP, one line
// per token with its spacing and place, so that the source lexer can be compared with rustc.
extern crate proc_macro;

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};
use std::fmt::Write;
use std::io::Write as _;

fn place(span: proc_macro::Span) -> String {
    let (start, end) = (span.start(), span.end());
    format!("{}:{}-{}:{}", start.line(), start.column(), end.line(), end.column())
}

fn walk(stream: TokenStream, depth: usize, out: &mut String) {
    for tree in stream {
        let indent = "  ".repeat(depth);
        let at = place(tree.span());
        match tree {
            TokenTree::Group(g) => {
                let d = match g.delimiter() {
                    Delimiter::Parenthesis => "()",
                    Delimiter::Brace => "{}",
                    Delimiter::Bracket => "[]",
                    Delimiter::None => "none",
                };
                writeln!(out, "{indent}group {d} {at}").unwrap();
                walk(g.stream(), depth + 1, out);
            }
            TokenTree::Ident(i) => writeln!(out, "{indent}ident {i} {at}").unwrap(),
            TokenTree::Punct(p) => {
                let s = if p.spacing() == Spacing::Joint { "joint" } else { "alone" };
                writeln!(out, "{indent}punct {} {s} {at}", p.as_char()).unwrap()
            }
            TokenTree::Literal(l) => writeln!(out, "{indent}literal {l} {at}").unwrap(),
        }
    }
}

#[proc_macro]
pub fn dump(input: TokenStream) -> TokenStream {
    let mut out = String::from("invocation\n");
    walk(input, 0, &mut out);
    let path = std::env::var("TOKEN_DUMP").expect("TOKEN_DUMP names the output file");
    let mut file = std::fs::OpenOptions::new().append(true).create(true).open(path).unwrap();
    file.write_all(out.as_bytes()).unwrap();
    TokenStream::new()
}
