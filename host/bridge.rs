// The rustc side of the C interface in host/abi.h: a per-call table of rustc's own objects that
// the core names by handle, the answers to the core's `resolve` requests, and the building of
// the output. Nothing here decides anything about the macros.
//
// Both directions are iterative: `resolve` converts one level of a stream, and the output is
// built with an explicit stack, so deep input never deepens the native stack.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::convert::TryFrom;
use std::iter;
use std::os::raw::c_void;
use std::panic::{self, AssertUnwindSafe};
use std::ptr;
use std::slice;

const IDENT: u8 = 1;
const PUNCT: u8 = 2;
const LITERAL: u8 = 3;
const GROUP: u8 = 4;
const OPEN: u8 = 5;
const CLOSE: u8 = 6;
const STREAM: u8 = 7;
const ALLOW: u8 = 8;
const REST: u8 = 9;

// What ALLOW stands for. Parsed in one call of the compiler, which gives every token the call
// site's span, as the record requires; nine tokens made one by one cost several times more.
const ALLOW_TEXT: &str = "#[allow(clippy::incompatible_msrv)]";

// Writes `v` little-endian into `b[p..p + 4]`, byte by byte: no call in an unoptimised build.
macro_rules! put32 {
    ($b:expr, $p:expr, $v:expr) => {{
        let v: u32 = $v;
        $b[$p] = v as u8;
        $b[$p + 1] = (v >> 8) as u8;
        $b[$p + 2] = (v >> 16) as u8;
        $b[$p + 3] = (v >> 24) as u8;
    }};
}

#[repr(C)]
struct Bytes {
    data: *const u8,
    len: usize,
}

#[repr(C)]
struct Host {
    ctx: *mut c_void,
    resolve: extern "C" fn(*mut c_void, u32, *mut Bytes) -> i32,
}

#[repr(C)]
struct Output {
    data: *mut u8,
    len: usize,
}

extern "C" {
    fn tolvane_expand(macro_index: u32, args: u32, item: u32, host: *const Host, out: *mut Output)
        -> i32;
    fn tolvane_output_free(out: *mut Output);
}

// Frees the core's output however the building of the result ends.
struct OwnedOutput(Output);

impl Drop for OwnedOutput {
    fn drop(&mut self) {
        unsafe { tolvane_output_free(&mut self.0) }
    }
}

type Fallible<T> = Result<T, &'static str>;

/// Expands attribute macro `index` of the registration table.
pub fn attribute(index: u32, args: TokenStream, item: TokenStream) -> TokenStream {
    guarded(|| expand(index, args, Some(item)))
}

/// Expands function-like macro `index` of the registration table.
pub fn function(index: u32, input: TokenStream) -> TokenStream {
    guarded(|| expand(index, input, None))
}

// A proc macro must not crash the compiler: every failure of the host side, a panic included,
// becomes a compile error at the call site.
fn guarded(f: impl FnOnce() -> Fallible<TokenStream>) -> TokenStream {
    match panic::catch_unwind(AssertUnwindSafe(f)) {
        Ok(Ok(out)) => out,
        Ok(Err(what)) => internal_error(what),
        Err(_) => internal_error("the host side panicked"),
    }
}

fn internal_error(what: &str) -> TokenStream {
    let msg = format!("tolvane: internal error: {}", what);
    let body = TokenStream::from(TokenTree::Literal(Literal::string(&msg)));
    let trees = vec![
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Brace, body)),
    ];
    trees.into_iter().collect()
}

fn expand(index: u32, args: TokenStream, item: Option<TokenStream>) -> Fallible<TokenStream> {
    let mut call = Call {
        entries: vec![Entry::Taken],
        spans: vec![Span::call_site()],
        answer: Vec::new(),
        resolved: Vec::new(),
    };
    let args = call.push(Entry::Stream(args))?;
    let item = match item {
        Some(item) => call.push(Entry::Stream(item))?,
        None => 0,
    };
    let host = Host { ctx: &mut call as *mut Call as *mut c_void, resolve };
    let mut out = OwnedOutput(Output { data: ptr::null_mut(), len: 0 });
    let status = unsafe { tolvane_expand(index, args, item, &host, &mut out.0) };
    if status != 0 {
        return Err("the core could not expand the macro");
    }
    let bytes = if out.0.data.is_null() {
        &[][..]
    } else {
        unsafe { slice::from_raw_parts(out.0.data, out.0.len) }
    };
    call.build(bytes)
}

enum Entry {
    // A whole stream (the arguments, the item), not yet looked at.
    Stream(TokenStream),
    // A tree handed to the core; its span went with it under the same index as its handle.
    Tree(TokenTree),
    // Nothing: the object was moved into the output.
    Taken,
}

struct Call {
    entries: Vec<Entry>,
    // The span of each entry, by the same index: span ids are handles (the call site for
    // entries that are no token, index 0 among them).
    spans: Vec<Span>,
    // The last answer to `resolve`; the core reads it before asking again.
    answer: Vec<u8>,
    // Each resolved handle with the entries of its trees: the first and how many.
    resolved: Vec<(u32, usize, usize)>,
}

extern "C" fn resolve(ctx: *mut c_void, handle: u32, answer: *mut Bytes) -> i32 {
    let answered = panic::catch_unwind(AssertUnwindSafe(|| {
        let call = unsafe { &mut *(ctx as *mut Call) };
        call.resolve(handle).map(|()| (call.answer.as_ptr(), call.answer.len()))
    }));
    match answered {
        Ok(Ok((data, len))) if !answer.is_null() => {
            unsafe { *answer = Bytes { data, len } };
            0
        }
        _ => 1,
    }
}

impl Call {
    fn push(&mut self, entry: Entry) -> Fallible<u32> {
        let handle = u32::try_from(self.entries.len()).map_err(|_| "too many tokens")?;
        self.entries.push(entry);
        self.spans.push(Span::call_site());
        Ok(handle)
    }

    // Writes the top-level trees of the stream or group `handle` into `self.answer`, each as a
    // new entry; groups go as handles, their contents stay unread.
    fn resolve(&mut self, handle: u32) -> Fallible<()> {
        let stream = match self.entries.get(handle as usize) {
            Some(Entry::Stream(s)) => s.clone(),
            Some(Entry::Tree(TokenTree::Group(g))) => g.stream(),
            _ => return Err("cannot resolve that handle"),
        };
        let mut answer = std::mem::take(&mut self.answer);
        answer.clear();
        let first = self.entries.len();
        // A record's fixed fields are assembled here and appended in one piece: every Vec call
        // is a real call, with its debug checks, in an unoptimised build.
        let mut rec = [0u8; 14];
        for tree in stream {
            if self.entries.len() >= u32::MAX as usize {
                return Err("too many tokens");
            }
            // A token's span is handed over under the token's own handle.
            let handle = self.entries.len() as u32;
            put32!(rec, 1, handle);
            put32!(rec, 5, handle);
            match &tree {
                TokenTree::Ident(i) => {
                    let s = i.to_string();
                    rec[0] = IDENT;
                    put32!(rec, 9, s.len() as u32);
                    answer.extend_from_slice(&rec[..13]);
                    answer.extend_from_slice(s.as_bytes());
                }
                TokenTree::Punct(p) => {
                    rec[0] = PUNCT;
                    put32!(rec, 9, p.as_char() as u32);
                    rec[13] = (p.spacing() == Spacing::Joint) as u8;
                    answer.extend_from_slice(&rec[..14]);
                }
                TokenTree::Literal(l) => {
                    let s = l.to_string();
                    rec[0] = LITERAL;
                    put32!(rec, 9, s.len() as u32);
                    answer.extend_from_slice(&rec[..13]);
                    answer.extend_from_slice(s.as_bytes());
                }
                TokenTree::Group(g) => {
                    rec[0] = GROUP;
                    rec[9] = delimiter_code(g.delimiter());
                    answer.extend_from_slice(&rec[..10]);
                }
            }
            self.spans.push(tree.span());
            self.entries.push(Entry::Tree(tree));
        }
        self.answer = answer;
        let count = self.entries.len() - first;
        self.resolved.push((handle, first, count));
        Ok(())
    }

    // The entries of the trees of resolved `handle` from its `index`-th on.
    fn rest(&self, handle: u32, index: u32) -> Fallible<std::ops::Range<usize>> {
        for &(h, first, count) in &self.resolved {
            if h == handle && (index as usize) <= count {
                return Ok(first + index as usize..first + count);
            }
        }
        Err("output names the rest of a stream never resolved")
    }

    // Builds the expansion from the core's output records.
    fn build(mut self, bytes: &[u8]) -> Fallible<TokenStream> {
        // The records, decoded once, and how often each handle is used, so that the last use
        // can move the object instead of copying it.
        let mut uses = vec![0u32; self.entries.len()];
        let mut records = Vec::new();
        let mut r = Reader::new(bytes);
        while !r.done() {
            let record = r.record()?;
            if let Some(h) = record.handle() {
                let n = uses.get_mut(h as usize).ok_or("output names an unknown handle")?;
                *n += 1;
            }
            if let Record::Rest { handle, index } = record {
                for e in self.rest(handle, index)? {
                    uses[e] += 1;
                }
            }
            records.push(record);
        }

        let mut stack: Vec<(Builder, Delimiter, u32)> = Vec::new();
        let mut top = Builder::default();
        for record in records {
            match record {
                Record::Token { kind, handle: 0, span, text, ch, spacing } => {
                    let span = self.span(span)?;
                    top.tree(new_token(kind, span, text, ch, spacing)?);
                }
                Record::Token { handle, span, .. } | Record::Group { handle, span, .. } => {
                    let tree = self.take_tree(handle, &mut uses, span)?;
                    top.tree(tree);
                }
                Record::Open { span, delimiter } => {
                    let parent = std::mem::take(&mut top);
                    stack.push((parent, delimiter, span));
                }
                Record::Close => {
                    let (parent, delimiter, span) = stack.pop().ok_or("unbalanced output")?;
                    let contents = std::mem::replace(&mut top, parent).finish();
                    let mut group = Group::new(delimiter, contents);
                    if span != 0 {
                        group.set_span(self.span(span)?);
                    }
                    top.tree(TokenTree::Group(group));
                }
                Record::Stream { handle } => {
                    let stream = self.take_stream(handle, &mut uses)?;
                    top.stream(stream);
                }
                Record::Rest { handle, index } => {
                    for e in self.rest(handle, index)? {
                        let tree = self.take_tree(e as u32, &mut uses, e as u32)?;
                        top.tree(tree);
                    }
                }
                Record::Allow => {
                    let prefix: TokenStream =
                        ALLOW_TEXT.parse().map_err(|_| "the compiler rejected the lint prefix")?;
                    top.stream(prefix);
                }
            }
        }
        if !stack.is_empty() {
            return Err("unbalanced output");
        }
        Ok(top.finish())
    }

    fn span(&self, id: u32) -> Fallible<Span> {
        self.spans.get(id as usize).copied().ok_or("output names an unknown span")
    }

    fn take_tree(&mut self, handle: u32, uses: &mut [u32], span: u32) -> Fallible<TokenTree> {
        let new_span = self.span(span)?;
        let last = take_use(uses, handle)?;
        let entry = self.entries.get_mut(handle as usize).ok_or("output names an unknown handle")?;
        let mut tree = match entry {
            Entry::Tree(tree) if !last => tree.clone(),
            Entry::Tree(_) => match std::mem::replace(entry, Entry::Taken) {
                Entry::Tree(tree) => tree,
                _ => unreachable!(),
            },
            _ => return Err("output names a handle that is not a token"),
        };
        if span != handle {
            tree.set_span(new_span);
        }
        Ok(tree)
    }

    fn take_stream(&mut self, handle: u32, uses: &mut [u32]) -> Fallible<TokenStream> {
        let last = take_use(uses, handle)?;
        let entry = self.entries.get_mut(handle as usize).ok_or("output names an unknown handle")?;
        match entry {
            Entry::Stream(s) if !last => Ok(s.clone()),
            Entry::Stream(_) => match std::mem::replace(entry, Entry::Taken) {
                Entry::Stream(s) => Ok(s),
                _ => unreachable!(),
            },
            Entry::Tree(TokenTree::Group(g)) => Ok(g.stream()),
            _ => Err("output names a handle that is not a stream"),
        }
    }
}

// Counts one use of `handle` down; true for its last.
fn take_use(uses: &mut [u32], handle: u32) -> Fallible<bool> {
    let n = uses.get_mut(handle as usize).ok_or("output names an unknown handle")?;
    *n = n.checked_sub(1).ok_or("output names a handle too often")?;
    Ok(*n == 0)
}

fn new_token(kind: u8, span: Span, text: &str, ch: u32, spacing: u8) -> Fallible<TokenTree> {
    Ok(match kind {
        // Plain comparisons rather than pattern searches: this runs unoptimised, once per
        // token the core makes.
        IDENT => {
            let b = text.as_bytes();
            if b.len() > 2 && b[0] == b'r' && b[1] == b'#' {
                TokenTree::Ident(Ident::new_raw(&text[2..], span))
            } else {
                TokenTree::Ident(Ident::new(text, span))
            }
        }
        PUNCT => {
            let ch = match ch as u8 {
                b'=' | b'<' | b'>' | b'!' | b'~' | b'+' | b'-' | b'*' | b'/' | b'%' | b'^'
                | b'&' | b'|' | b'@' | b'.' | b',' | b';' | b':' | b'#' | b'$' | b'?' | b'\''
                    if ch < 0x80 =>
                {
                    ch as u8 as char
                }
                _ => return Err("output holds an invalid punct"),
            };
            let spacing = if spacing == 1 { Spacing::Joint } else { Spacing::Alone };
            let mut p = Punct::new(ch, spacing);
            p.set_span(span);
            TokenTree::Punct(p)
        }
        _ => {
            let mut l: Literal = text.parse().map_err(|_| "output holds an invalid literal")?;
            l.set_span(span);
            TokenTree::Literal(l)
        }
    })
}

// A stream under construction: trees are collected and handed to rustc in one piece, host
// streams are spliced in between.
#[derive(Default)]
struct Builder {
    trees: Vec<TokenTree>,
    stream: Option<TokenStream>,
}

impl Builder {
    fn tree(&mut self, tree: TokenTree) {
        self.trees.push(tree);
    }

    fn stream(&mut self, s: TokenStream) {
        match self.stream.as_mut() {
            None if self.trees.is_empty() => self.stream = Some(s),
            _ => {
                let mut acc = self.flush();
                acc.extend(iter::once(s));
                self.stream = Some(acc);
            }
        }
    }

    fn flush(&mut self) -> TokenStream {
        let trees = std::mem::take(&mut self.trees);
        if trees.is_empty() {
            // No call into the compiler for nothing.
            return self.stream.take().unwrap_or_default();
        }
        match self.stream.take() {
            None => trees.into_iter().collect(),
            Some(mut s) => {
                if !trees.is_empty() {
                    s.extend(trees);
                }
                s
            }
        }
    }

    fn finish(mut self) -> TokenStream {
        self.flush()
    }
}

enum Record<'a> {
    Token { kind: u8, handle: u32, span: u32, text: &'a str, ch: u32, spacing: u8 },
    Group { handle: u32, span: u32 },
    Open { span: u32, delimiter: Delimiter },
    Close,
    Stream { handle: u32 },
    Allow,
    Rest { handle: u32, index: u32 },
}

impl Record<'_> {
    fn handle(&self) -> Option<u32> {
        match *self {
            Record::Token { handle, .. } if handle != 0 => Some(handle),
            Record::Group { handle, .. } | Record::Stream { handle } => Some(handle),
            _ => None,
        }
    }
}

// Reads the core's output; every read is bounds-checked. Proc macros are built without
// optimisation, so the reads index the buffer directly instead of going through slice helpers
// and `?` on every byte: each of those is a real call in an unoptimised build.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

// The little-endian u32 at `b[p..p + 4]`; the caller has checked the length.
macro_rules! le32 {
    ($b:expr, $p:expr) => {
        ($b[$p] as u32)
            | ($b[$p + 1] as u32) << 8
            | ($b[$p + 2] as u32) << 16
            | ($b[$p + 3] as u32) << 24
    };
}

impl<'a> Reader<'a> {
    fn new(bytes: &'a [u8]) -> Reader<'a> {
        Reader { bytes, pos: 0 }
    }

    fn done(&self) -> bool {
        self.pos >= self.bytes.len()
    }

    // The position of the next `n` bytes, which are then consumed.
    fn take(&mut self, n: usize) -> Fallible<usize> {
        let p = self.pos;
        if self.bytes.len() - p < n {
            return Err("truncated output");
        }
        self.pos = p + n;
        Ok(p)
    }

    fn text(&mut self, n: u32) -> Fallible<&'a str> {
        let p = self.take(n as usize)?;
        std::str::from_utf8(&self.bytes[p..p + n as usize])
            .map_err(|_| "output holds text that is not UTF-8")
    }

    fn delimiter(code: u8) -> Fallible<Delimiter> {
        Ok(match code {
            0 => Delimiter::Parenthesis,
            1 => Delimiter::Brace,
            2 => Delimiter::Bracket,
            3 => Delimiter::None,
            _ => return Err("output holds an unknown delimiter"),
        })
    }

    fn record(&mut self) -> Fallible<Record<'a>> {
        let b = self.bytes;
        let p = self.take(1)?;
        let kind = b[p];
        Ok(match kind {
            IDENT | LITERAL => {
                let p = self.take(12)?;
                let (handle, span) = (le32!(b, p), le32!(b, p + 4));
                let text = self.text(le32!(b, p + 8))?;
                Record::Token { kind, handle, span, text, ch: 0, spacing: 0 }
            }
            PUNCT => {
                let p = self.take(13)?;
                let (handle, span, ch) = (le32!(b, p), le32!(b, p + 4), le32!(b, p + 8));
                Record::Token { kind, handle, span, text: "", ch, spacing: b[p + 12] }
            }
            GROUP => {
                let p = self.take(9)?;
                let (handle, span) = (le32!(b, p), le32!(b, p + 4));
                Reader::delimiter(b[p + 8])?;
                if handle == 0 {
                    return Err("output holds a host group without a handle");
                }
                Record::Group { handle, span }
            }
            OPEN => {
                let p = self.take(5)?;
                Record::Open { span: le32!(b, p), delimiter: Reader::delimiter(b[p + 4])? }
            }
            CLOSE => Record::Close,
            ALLOW => Record::Allow,
            REST => {
                let p = self.take(8)?;
                Record::Rest { handle: le32!(b, p), index: le32!(b, p + 4) }
            }
            STREAM => {
                let p = self.take(4)?;
                Record::Stream { handle: le32!(b, p) }
            }
            _ => return Err("output holds an unknown record"),
        })
    }
}

fn delimiter_code(d: Delimiter) -> u8 {
    match d {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}
