//! The rustc side of tolvane's C interface (capi/abi.h): the proc-macro crate `tolvane`
//! links the C++ core and hands its entry points to this crate, which tolvane alone uses.
//!
//! A crate of its own so that cargo compiles it while tolvane's build script still compiles and
//! runs: the proc-macro crate, which must wait for the C++ archive, is then only its macros.

// A per-call table of rustc's own objects that the core names by handle, the answers to the
// core's `resolve` requests, and the building of the output. Nothing here decides anything about
// the macros: how far the core reads an item is what its registration table says of each macro
// (`tolvane_macro_item_reads`), and the arguments it reads whole; the answers follow that, in as
// few round trips as it allows.
//
// Both directions are iterative: `resolve` converts streams one level at a time, and the output
// is built with an explicit stack, so deep input never deepens the native stack.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::CStr;
use std::fmt;
use std::os::raw::{c_char, c_void};
use std::panic::{self, AssertUnwindSafe};
use std::ptr;
use std::slice;
use std::str::FromStr;
use std::sync::atomic::{AtomicPtr, AtomicU32, Ordering};

// The crate is compiled at opt-level 0 in every build that uses it, and most of that compile
// is code generation for each distinct instantiation of a generic and type checking of what
// macros expand to: the code below keeps both down (one `Vec` of slots for all the per-handle
// tables, one unwinding guard, `tri!` instead of `?` on many result types, plain loops instead
// of iterator adapters, functions instead of macros for the byte fields).

const IDENT: u8 = 1;
const PUNCT: u8 = 2;
const LITERAL: u8 = 3;
const GROUP: u8 = 4;
const OPEN: u8 = 5;
const CLOSE: u8 = 6;
const STREAM: u8 = 7;
const ALLOW: u8 = 8;
const REST: u8 = 9;
const CONTENTS: u8 = 10;
const MORE: u8 = 11;

// The handle of the arguments (0 is the call site, never a token).
const ARGS: u32 = 1;
// How many trees of the arguments one answer hands over at most: a selector is read whole, so
// its groups' contents go with the first answer; past this, groups are resolved when asked.
const AHEAD: usize = 256;
// The slots a call starts with room for.
const SLOTS: usize = 128;

// `?` without the `Try` and `FromResidual` calls, each an instantiation of its own for every
// result type it is used on.
macro_rules! tri {
    ($e:expr) => {
        match $e {
            Ok(v) => v,
            Err(e) => return Err(e),
        }
    };
}

// Consumes the next `n` bytes of a reader, or fails: in place, without the call of a method,
// for the fixed length of each output record.
macro_rules! skip {
    ($r:expr, $n:expr) => {
        if $r.bytes.len() - $r.pos < $n {
            return Err("truncated output");
        }
        $r.pos += $n;
    };
}

/// A slice of bytes as the C interface passes it.
#[repr(C)]
pub struct Bytes {
    data: *const u8,
    len: usize,
}

/// What the core may ask of the host during a call.
#[repr(C)]
pub struct Host {
    ctx: *mut c_void,
    resolve: extern "C" fn(*mut c_void, u32, *mut Bytes) -> i32,
}

/// The core's output of a call, which goes back to the core.
#[repr(C)]
pub struct Output {
    data: *mut u8,
    len: usize,
}

/// The core's entry points (capi/abi.h), which the crate that links the core hands over: so
/// that its own objects name them, and the linker takes them from the core's archive.
pub struct Core {
    pub expand: unsafe extern "C" fn(u32, u32, u32, *const Host, *mut Output) -> i32,
    pub output_free: unsafe extern "C" fn(*mut Output),
    pub allow_attribute_text: unsafe extern "C" fn() -> *const c_char,
    pub macro_index: unsafe extern "C" fn(*const c_char, usize) -> u32,
    pub macro_item_reads: unsafe extern "C" fn(u32) -> u32,
}

// What `macro_item_reads` answers (capi/abi.h, TOLVANE_ITEM_READS_*) for a macro that reads no
// top-level tree of its item after the first `fn`; every other answer is read as the whole item.
const READS_UP_TO_FIRST_FN: u32 = 1;

// An answer under construction. Records are assembled by index in a fixed array, appended to
// `bytes` a chunk at a time, and texts are formatted straight into it: unoptimised and with
// debug assertions, every `Vec` or `String` call is a real call through their checks, an
// indexed store a few instructions.
const CHUNK: usize = 2048;

struct Answer {
    bytes: Vec<u8>,
    chunk: [u8; CHUNK],
    used: usize,
    // How many bytes `bytes` holds.
    flushed: usize,
}

impl Answer {
    fn new() -> Answer {
        Answer { bytes: Vec::new(), chunk: [0; CHUNK], used: 0, flushed: 0 }
    }

    fn clear(&mut self) {
        self.bytes.clear();
        self.used = 0;
        self.flushed = 0;
    }

    // Ends the answer: an answer that fits in the chunk is handed over from there, without a
    // copy.
    fn finish(&mut self) {
        if self.flushed > 0 {
            self.flush();
        }
    }

    fn bytes(&self) -> &[u8] {
        if self.flushed > 0 {
            &self.bytes[..]
        } else {
            &self.chunk[..self.used]
        }
    }

    fn flush(&mut self) {
        if self.used > 0 {
            self.bytes.extend_from_slice(&self.chunk[..self.used]);
            self.flushed += self.used;
            self.used = 0;
        }
    }

    // A record's fixed fields: its kind, its handle as handle and as span, then `v` (the
    // text's length, the punct's character, a CONTENTS record's handle) and `last` (the
    // spacing, the delimiter), of which the first `len` bytes count. All are stored at once, as
    // one little-endian word: unoptimised, each indexed store would cost a bounds check and an
    // overflow check.
    fn fixed(&mut self, kind: u8, handle: u32, v: u32, last: u8, len: usize) {
        if CHUNK - self.used < 16 {
            self.flush();
        }
        let h = handle as u128;
        let word = kind as u128 | h << 8 | h << 40 | (v as u128) << 72 | (last as u128) << 104;
        let at = &mut self.chunk[self.used] as *mut u8 as *mut [u8; 16];
        // In bounds: at least sixteen bytes of the chunk are left from `used` on, and the
        // array's alignment is one.
        unsafe { *at = word.to_le_bytes() };
        self.used += len;
    }

    // A record with the token's text, as `to_string` gives it, written in place: its length
    // is filled in afterwards. Gives the length.
    fn text(&mut self, kind: u8, handle: u32, token: &dyn fmt::Display) -> u32 {
        self.fixed(kind, handle, 0, 0, 13);
        let at = self.flushed + self.used;
        let _ = fmt::write(self, format_args!("{}", token));
        let n = (self.flushed + self.used - at) as u32;
        if at - 4 >= self.flushed {
            let field = &mut self.chunk[at - 4 - self.flushed] as *mut u8 as *mut [u8; 4];
            // In bounds: the field was written into the chunk just now.
            unsafe { *field = n.to_le_bytes() };
        } else {
            self.bytes[at - 4..at].copy_from_slice(&n.to_le_bytes());
        }
        n
    }
}

impl fmt::Write for Answer {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let b = s.as_bytes();
        let n = b.len();
        if n > CHUNK - self.used {
            self.flush();
            if n > CHUNK {
                self.bytes.extend_from_slice(b);
                self.flushed += n;
                return Ok(());
            }
        }
        let u = self.used;
        // One copy: unoptimised, a loop pays a bounds and an overflow check for every byte.
        self.chunk[u..u + n].copy_from_slice(b);
        self.used = u + n;
        Ok(())
    }
}

type Fallible<T> = Result<T, &'static str>;

/// A macro the core registers, by name, with its place in the core's table once looked up.
pub struct Macro {
    core: &'static Core,
    name: &'static str,
    // Its index times two, plus one if the core reads its item only up to the first top-level
    // `fn`: one atomic for both, as each load is a call in the unoptimised crate. `UNKNOWN`
    // until the first call.
    entry: AtomicU32,
}

const UNKNOWN: u32 = u32::MAX;

impl Macro {
    pub const fn new(core: &'static Core, name: &'static str) -> Macro {
        Macro { core, name, entry: AtomicU32::new(UNKNOWN) }
    }

    // Its `entry`: looked up in the first call only, since the table is fixed and every call
    // would otherwise compare names again.
    fn entry(&self) -> u32 {
        let known = self.entry.load(Ordering::Relaxed);
        if known != UNKNOWN {
            return known;
        }
        let name = self.name;
        let index = unsafe { (self.core.macro_index)(name.as_ptr() as *const c_char, name.len()) };
        let reads = unsafe { (self.core.macro_item_reads)(index) };
        // The table holds a handful of macros, so the index times two is far from `UNKNOWN`.
        let entry = index << 1 | (reads == READS_UP_TO_FIRST_FN) as u32;
        self.entry.store(entry, Ordering::Relaxed);
        entry
    }
}

/// Expands `mac`: an attribute with its item, a function-like macro without.
///
/// A proc macro must not crash the compiler: every failure of the host side, a panic included,
/// becomes a compile error at the call site.
pub fn expand(mac: &Macro, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let entry = mac.entry();
    // Room for the entries of a usual call (the arguments and an item's trees up to its
    // `fn`), so that the slots are not moved as they grow.
    let mut call = Call {
        core: mac.core,
        slots: Vec::with_capacity(SLOTS),
        rest: Vec::new(),
        site: Span::call_site(),
        item_up_to_fn: 0,
        answer: Answer::new(),
        out: Output { data: ptr::null_mut(), len: 0 },
    };
    call.push(Entry::Taken);
    let args = call.push(Entry::Stream(args));
    let item = match item {
        Some(item) => call.push(Entry::Stream(item)),
        None => 0,
    };
    if entry & 1 != 0 {
        call.item_up_to_fn = item;
    }
    let index = entry >> 1;
    let mut result = Err("the host side panicked");
    if !catch(&mut || result = call.expand(index, args, item)) {
        result = Err("the host side panicked");
    }
    // Here, not in destructors: the call outlives a panic inside it, and no `Drop` impl of ours
    // is compiled. The compiler frees every object it handed out to a call when the call ends,
    // so the entries are let go without dropping them one by one: each group and stream would
    // be a round trip to the compiler for nothing. Only the lists of trees are memory of this
    // side's own, freed with their vectors; the core's output goes back to the core.
    unsafe {
        call.slots.set_len(0);
        call.rest.set_len(0);
        (call.core.output_free)(&mut call.out);
    }
    match result {
        Ok(out) => out,
        Err(what) => internal_error(what),
    }
}

// Runs `f`; false if it panicked. Taking `dyn FnMut` makes this the crate's one instantiation
// of the unwinding machinery.
fn catch(f: &mut dyn FnMut()) -> bool {
    panic::catch_unwind(AssertUnwindSafe(f)).is_ok()
}

// `unwrap_or` would be one more generic instance to compile.
#[allow(clippy::manual_unwrap_or)]
fn internal_error(what: &str) -> TokenStream {
    // Put together as an answer is, not in a `String`: one generic type fewer to compile.
    let mut msg = Answer::new();
    let _ = fmt::Write::write_str(&mut msg, "tolvane: internal error: ");
    let _ = fmt::Write::write_str(&mut msg, what);
    msg.finish();
    let msg = match std::str::from_utf8(msg.bytes()) {
        Ok(msg) => msg,
        Err(_) => "tolvane: internal error",
    };
    let body = TokenStream::from(TokenTree::Literal(Literal::string(msg)));
    let mut out = Builder::new(Delimiter::None, 0);
    out.tree(TokenTree::Ident(Ident::new("compile_error", Span::call_site())));
    out.tree(TokenTree::Punct(Punct::new('!', Spacing::Alone)));
    out.tree(TokenTree::Group(Group::new(Delimiter::Brace, body)));
    out.finish()
}

enum Entry {
    // A whole stream (the arguments, the item), not yet looked at.
    Stream(TokenStream),
    // A tree handed to the core; its span went with it under the same index as its handle.
    Tree(TokenTree),
    // The trees of the item after its first `fn`, not handed over (MORE): `Call::rest`, of
    // this many trees (a variant without a field would make every match on an entry dearer:
    // the tag then hides in the tree's).
    Rest(usize),
    // A stream handed over whole: its trees are the entries of its answer.
    Read,
    // Nothing: the object was moved into the output.
    Taken,
}

// Everything the call keeps about one handle, which is also a span id: span ids are handles
// (the call site for entries that are no token, index 0 among them).
struct Slot {
    entry: Entry,
    span: Span,
    // How often the output uses the entry, so that the last use can move the object instead
    // of copying it.
    uses: u32,
    // Once resolved, the entries of its trees: the first and how many. No entry's trees start
    // at 0, which is never a tree.
    first: usize,
    count: usize,
}

struct Call {
    core: &'static Core,
    slots: Vec<Slot>,
    // The trees of the MORE record, until they are read or moved into the output: only the item
    // stops early (read again, it has the same trees).
    rest: Vec<TokenTree>,
    // The call site's span, asked for once.
    site: Span,
    // The handle of the item if the macro reads it only up to its first top-level `fn`, else 0.
    item_up_to_fn: u32,
    // The last answer to `resolve`; the core reads it before asking again.
    answer: Answer,
    // The core's output, once it is there; freed when the call ends.
    out: Output,
}

extern "C" fn resolve(ctx: *mut c_void, handle: u32, answer: *mut Bytes) -> i32 {
    let mut resolved = false;
    catch(&mut || {
        let call = unsafe { &mut *(ctx as *mut Call) };
        resolved = call.resolve(handle).is_ok();
    });
    if !resolved || answer.is_null() {
        return 1;
    }
    let call = unsafe { &*(ctx as *const Call) };
    let bytes = call.answer.bytes();
    unsafe { *answer = Bytes { data: bytes.as_ptr(), len: bytes.len() } };
    0
}

impl Call {
    // The handle of a new entry; the caller has checked that one fits in a u32.
    fn push(&mut self, entry: Entry) -> u32 {
        self.push_at(entry, self.site)
    }

    fn push_at(&mut self, entry: Entry, span: Span) -> u32 {
        let handle = self.slots.len() as u32;
        self.slots.push(Slot { entry, span, uses: 0, first: 0, count: 0 });
        handle
    }

    fn expand(&mut self, index: u32, args: u32, item: u32) -> Fallible<TokenStream> {
        let host = Host { ctx: self as *mut Call as *mut c_void, resolve };
        let mut out = Output { data: ptr::null_mut(), len: 0 };
        let status = unsafe { (self.core.expand)(index, args, item, &host, &mut out) };
        // Kept by the call, which frees it however the building of the result ends.
        self.out = out;
        if status != 0 {
            return Err("the core could not expand the macro");
        }
        let bytes = if self.out.data.is_null() {
            &[][..]
        } else {
            unsafe { slice::from_raw_parts(self.out.data, self.out.len) }
        };
        self.build(bytes)
    }

    // Writes the top-level trees of the stream or group `handle` into `self.answer`, each as a
    // new entry; groups go as handles. The arguments are small and read whole, so their groups'
    // trees follow at once, each run behind a CONTENTS record, breadth first (which keeps every
    // run's handles increasing and its entries together), up to `AHEAD` trees in all: one answer
    // instead of one round trip per group.
    fn resolve(&mut self, handle: u32) -> Fallible<()> {
        self.answer.clear();
        let mut next = self.slots.len();
        let mut left = tri!(self.answer_trees(handle, AHEAD));
        if handle != ARGS {
            left = 0;
        }
        while left > 0 {
            // Through a slice: indexing the Vec itself is a call each time.
            let slots = &self.slots[..];
            let n = slots.len();
            while next < n {
                let slot = &slots[next];
                if let Entry::Tree(TokenTree::Group(_)) = slot.entry {
                    if slot.first == 0 {
                        break;
                    }
                }
                next += 1;
            }
            if next == n {
                break;
            }
            // The kind and the handle: the first five bytes.
            self.answer.fixed(CONTENTS, next as u32, 0, 0, 5);
            left = tri!(self.answer_trees(next as u32, left));
            next += 1;
        }
        self.answer.finish();
        Ok(())
    }

    // Appends the records of the top-level trees of `handle` to the answer; gives what is left
    // of `budget` after them. Where the core reads the item only up to its first top-level `fn`,
    // the item's trees after it stay here, behind a MORE record, unless one is an invisible
    // group, which a MORE record cannot hold.
    // Unoptimised, `for` over `by_ref()` and `saturating_sub` are each a call more per tree.
    #[allow(clippy::while_let_on_iterator, clippy::implicit_saturating_sub)]
    fn answer_trees(&mut self, handle: u32, budget: usize) -> Fallible<usize> {
        if (handle as usize) >= self.slots.len() {
            return Err("cannot resolve that handle");
        }
        let entry = &mut self.slots[handle as usize].entry;
        let stream = match entry {
            // The arguments are read whole and never stop early: their trees' entries stand for
            // them from here on, which saves copying the stream.
            Entry::Stream(_) if handle == ARGS => match std::mem::replace(entry, Entry::Read) {
                Entry::Stream(s) => s,
                _ => unreachable!(),
            },
            Entry::Stream(s) => s.clone(),
            Entry::Tree(TokenTree::Group(g)) => g.stream(),
            // Read after all: the trees get entries of their own.
            Entry::Rest(_) => {
                let trees = std::mem::take(&mut self.rest);
                *entry = Entry::Taken;
                let mut s = TokenStream::new();
                s.extend(trees);
                s
            }
            _ => return Err("cannot resolve that handle"),
        };
        let first = self.slots.len();
        let mut next = first;
        // Whether `fn` is still to be looked for.
        let mut look = handle == self.item_up_to_fn;
        let mut kept = 0;
        let mut trees = stream.into_iter();
        while let Some(tree) = trees.next() {
            if next >= u32::MAX as usize {
                return Err("too many tokens");
            }
            // A token's span is handed over under the token's own handle.
            let handle = next as u32;
            next += 1;
            let a = &mut self.answer;
            let mut is_fn = false;
            let span = match &tree {
                TokenTree::Ident(i) => {
                    // A text of two bytes is written in one piece at the end of the chunk.
                    if a.text(IDENT, handle, i) == 2 && look {
                        is_fn = a.chunk[a.used - 2] == b'f' && a.chunk[a.used - 1] == b'n';
                    }
                    i.span()
                }
                TokenTree::Punct(p) => {
                    let joint = match p.spacing() {
                        Spacing::Joint => 1,
                        _ => 0,
                    };
                    a.fixed(PUNCT, handle, p.as_char() as u32, joint, 14);
                    p.span()
                }
                TokenTree::Literal(l) => {
                    a.text(LITERAL, handle, l);
                    l.span()
                }
                TokenTree::Group(g) => {
                    // The delimiter is the byte after the span.
                    a.fixed(GROUP, handle, delimiter_code(g.delimiter()) as u32, 0, 10);
                    g.span()
                }
            };
            self.slots.push(Slot { entry: Entry::Tree(tree), span, uses: 0, first: 0, count: 0 });
            if !is_fn {
                continue;
            }
            look = false;
            // Room for the rest of a usual item at once.
            let mut rest = Vec::with_capacity(16);
            let mut visible = true;
            while let Some(tree) = trees.next() {
                if let TokenTree::Group(g) = &tree {
                    visible &= g.delimiter() != Delimiter::None;
                }
                rest.push(tree);
            }
            if visible && !rest.is_empty() {
                if next >= u32::MAX as usize {
                    return Err("too many tokens");
                }
                // The kind and the handle: the first five bytes.
                self.answer.fixed(MORE, next as u32, 0, 0, 5);
                let n = rest.len();
                self.rest = rest;
                self.push(Entry::Rest(n));
                kept = 1;
                break;
            }
            // The core must see into an invisible group: the rest goes over as usual.
            let mut again = TokenStream::new();
            again.extend(rest);
            trees = again.into_iter();
        }
        // A stream resolved again has the same trees; the first resolve's entries stand.
        let count = self.slots.len() - first - kept;
        let slot = &mut self.slots[handle as usize];
        if slot.first == 0 {
            slot.first = first;
            slot.count = count;
        }
        Ok(if count < budget { budget - count } else { 0 })
    }

    // The entries of the trees of resolved `handle` from its `index`-th on: the first and the
    // end.
    fn rest(&self, handle: u32, index: u32) -> Fallible<(usize, usize)> {
        if (handle as usize) < self.slots.len() {
            let slot = &self.slots[handle as usize];
            if slot.first != 0 && (index as usize) <= slot.count {
                return Ok((slot.first + index as usize, slot.first + slot.count));
            }
        }
        Err("output names the rest of a stream never resolved")
    }

    // Counts one use of each tree of `handle` from its `index`-th on.
    fn count_rest(&mut self, handle: u32, index: u32) -> Fallible<()> {
        let (mut e, end) = tri!(self.rest(handle, index));
        while e < end {
            self.slots[e].uses += 1;
            e += 1;
        }
        Ok(())
    }

    fn count_use(&mut self, handle: u32) -> Fallible<()> {
        if (handle as usize) < self.slots.len() {
            self.slots[handle as usize].uses += 1;
            Ok(())
        } else {
            Err("output names an unknown handle")
        }
    }

    // Builds the expansion from the core's output records.
    fn build(&mut self, bytes: &[u8]) -> Fallible<TokenStream> {
        // The records are read once into a list, counting how often each handle is used, so
        // that the last use can move the object instead of copying it; then built from the list.
        let mut records: Vec<Record> = Vec::with_capacity(16);
        let mut r = Reader::new(bytes);
        while !r.done() {
            let mut record = tri!(r.record());
            match record {
                Record::Token { handle, .. } if handle != 0 => tri!(self.count_use(handle)),
                Record::Token { .. } => {}
                Record::Group { handle, .. } => tri!(self.count_use(handle)),
                Record::Stream { handle } => {
                    if let Some(Slot { entry: Entry::Read, .. }) = self.slots.get(handle as usize) {
                        // All of its trees, as they were handed over.
                        record = Record::Rest { handle, index: 0 };
                        tri!(self.count_rest(handle, 0));
                    } else {
                        tri!(self.count_use(handle));
                    }
                }
                Record::Rest { handle, index } => tri!(self.count_rest(handle, index)),
                Record::Open { .. } | Record::Close | Record::Allow => {}
            }
            records.push(record);
        }

        let mut stack: Vec<Builder> = Vec::new();
        let mut top = Builder::new(Delimiter::None, 0);
        // Through a slice: indexing the Vec itself is a call each time.
        let records = &records[..];
        let mut k = 0;
        while k < records.len() {
            let record = &records[k];
            k += 1;
            match *record {
                Record::Token { kind, handle: 0, span, text, ch, spacing } => {
                    let span = tri!(self.new_token_span(span, kind));
                    top.tree(tri!(new_token(kind, span, text, ch, spacing)));
                }
                Record::Token { handle, span, .. } | Record::Group { handle, span, .. } => {
                    let tree = tri!(self.take_tree(handle, span));
                    top.tree(tree);
                }
                Record::Open { span, delimiter } => {
                    let parent = std::mem::replace(&mut top, Builder::new(delimiter, span));
                    stack.push(parent);
                }
                Record::Close => {
                    let parent = match stack.pop() {
                        Some(parent) => parent,
                        None => return Err("unbalanced output"),
                    };
                    let (delimiter, span) = (top.delimiter, top.span);
                    let contents = std::mem::replace(&mut top, parent).finish();
                    let mut group = Group::new(delimiter, contents);
                    if span != 0 {
                        group.set_span(tri!(self.span(span)));
                    }
                    top.tree(TokenTree::Group(group));
                }
                Record::Stream { handle } => {
                    if !tri!(self.take_rest(handle, &mut top)) {
                        let stream = tri!(self.take_stream(handle));
                        top.stream(stream);
                    }
                }
                Record::Rest { handle, index } => {
                    let (mut e, end) = tri!(self.rest(handle, index));
                    while e < end {
                        let tree = tri!(self.take_tree(e as u32, e as u32));
                        top.tree(tree);
                        e += 1;
                    }
                }
                Record::Allow => {
                    // Parsed in one call of the compiler, which gives every token the call
                    // site's span, as the record requires.
                    let text = tri!(allow_attribute_text(self.core));
                    let prefix = match TokenStream::from_str(text) {
                        Ok(prefix) => prefix,
                        Err(_) => return Err("the compiler rejected the lint prefix"),
                    };
                    top.stream(prefix);
                }
            }
        }
        if !stack.is_empty() {
            return Err("unbalanced output");
        }
        Ok(top.finish())
    }

    // The span of a new token: at a group's span, an identifier or punct takes the opening
    // delimiter's and a literal the closing one's, so that an error on the group runs from the
    // one to the other in rust-analyzer's server too, whose `Group::span` is the closing one.
    fn new_token_span(&self, id: u32, kind: u8) -> Fallible<Span> {
        if let Some(Slot { entry: Entry::Tree(TokenTree::Group(g)), .. }) =
            self.slots.get(id as usize)
        {
            return Ok(if kind == LITERAL { g.span_close() } else { g.span_open() });
        }
        self.span(id)
    }

    fn span(&self, id: u32) -> Fallible<Span> {
        if (id as usize) < self.slots.len() {
            Ok(self.slots[id as usize].span)
        } else {
            Err("output names an unknown span")
        }
    }

    fn take_tree(&mut self, handle: u32, span: u32) -> Fallible<TokenTree> {
        // Through one slice: unoptimised, each index of the Vec itself is two calls.
        let slots = &mut self.slots[..];
        let (h, s) = (handle as usize, span as usize);
        if s >= slots.len() {
            return Err("output names an unknown span");
        }
        if h >= slots.len() {
            return Err("output names an unknown handle");
        }
        let new_span = slots[s].span;
        let slot = &mut slots[h];
        let last = tri!(last_use(slot));
        let mut tree = match &mut slot.entry {
            Entry::Tree(tree) if !last => tree.clone(),
            entry @ Entry::Tree(_) => match std::mem::replace(entry, Entry::Taken) {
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

    // Puts the trees a MORE record kept into `top`, without a call into the compiler; false if
    // `handle` names no such trees.
    fn take_rest(&mut self, handle: u32, top: &mut Builder) -> Fallible<bool> {
        let slots = &mut self.slots[..];
        if (handle as usize) >= slots.len() {
            return Ok(false);
        }
        let slot = &mut slots[handle as usize];
        let n = match slot.entry {
            Entry::Rest(n) => n,
            _ => return Ok(false),
        };
        if tri!(last_use(slot)) {
            slot.entry = Entry::Taken;
            top.trees(&mut self.rest);
        } else {
            let trees = &self.rest[..];
            let mut k = 0;
            while k < n {
                top.tree(trees[k].clone());
                k += 1;
            }
        }
        Ok(true)
    }

    fn take_stream(&mut self, handle: u32) -> Fallible<TokenStream> {
        let slots = &mut self.slots[..];
        if (handle as usize) >= slots.len() {
            return Err("output names an unknown handle");
        }
        let slot = &mut slots[handle as usize];
        let last = tri!(last_use(slot));
        let entry = &mut slot.entry;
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

// Counts one use of `slot` down; true for its last.
fn last_use(slot: &mut Slot) -> Fallible<bool> {
    if slot.uses == 0 {
        return Err("output names a handle too often");
    }
    slot.uses -= 1;
    Ok(slot.uses == 0)
}

// The core's lint prefix as text, read and checked once per process: unoptimised, finding its
// end and checking it as UTF-8 again in every call costs more than the rest of the record.
static ALLOW_TEXT: AtomicPtr<&'static str> = AtomicPtr::new(ptr::null_mut());

fn allow_attribute_text(core: &Core) -> Fallible<&'static str> {
    let known = ALLOW_TEXT.load(Ordering::Acquire);
    if !known.is_null() {
        // Set below to a leaked, never freed box.
        return Ok(unsafe { *known });
    }
    let text = unsafe { CStr::from_ptr((core.allow_attribute_text)()) };
    let text = match text.to_str() {
        Ok(text) => text,
        Err(_) => return Err("the lint prefix is not UTF-8"),
    };
    // Threads that get here at once each leak a box of two words, once.
    ALLOW_TEXT.store(Box::leak(Box::new(text)), Ordering::Release);
    Ok(text)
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
            let mut l = match Literal::from_str(text) {
                Ok(l) => l,
                Err(_) => return Err("output holds an invalid literal"),
            };
            l.set_span(span);
            TokenTree::Literal(l)
        }
    })
}

// A stream under construction: trees are collected and handed to rustc in one piece, host
// streams are spliced in between. An inline group's delimiter and span wait here for its
// CLOSE.
struct Builder {
    trees: Vec<TokenTree>,
    stream: Option<TokenStream>,
    delimiter: Delimiter,
    span: u32,
}

impl Builder {
    fn new(delimiter: Delimiter, span: u32) -> Builder {
        Builder { trees: Vec::new(), stream: None, delimiter, span }
    }

    fn tree(&mut self, tree: TokenTree) {
        // Room for a usual item's top level at once: unoptimised, each regrowth is a few
        // hundred instructions.
        if self.trees.capacity() == 0 {
            self.trees.reserve(16);
        }
        self.trees.push(tree);
    }

    // Moves all of `trees` in, in one copy.
    fn trees(&mut self, trees: &mut Vec<TokenTree>) {
        self.trees.append(trees);
    }

    fn stream(&mut self, s: TokenStream) {
        if self.stream.is_none() && self.trees.is_empty() {
            self.stream = Some(s);
        } else {
            let mut acc = self.flush();
            acc.extend(Some(s));
            self.stream = Some(acc);
        }
    }

    fn flush(&mut self) -> TokenStream {
        let mut s = match self.stream.take() {
            Some(s) => s,
            None => TokenStream::new(),
        };
        // No call into the compiler for nothing.
        if !self.trees.is_empty() {
            s.extend(std::mem::take(&mut self.trees));
        }
        s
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

// Reads the core's output; every read is bounds-checked. Proc macros are built without
// optimisation, so the reads index the buffer directly instead of going through slice helpers
// and `?` on every byte: each of those is a real call in an unoptimised build.
struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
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
        let p = tri!(self.take(n as usize));
        match std::str::from_utf8(&self.bytes[p..p + n as usize]) {
            Ok(text) => Ok(text),
            Err(_) => Err("output holds text that is not UTF-8"),
        }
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

    // The next sixteen bytes (zeros past the end) as one little-endian word: every record's
    // fixed fields are in it, taken apart by shifts. Unoptimised, one load and a few shifts cost
    // less than a checked read of each field.
    fn word(&self) -> u128 {
        let rest = &self.bytes[self.pos..];
        let mut w = [0u8; 16];
        if rest.len() >= 16 {
            // In bounds, and the array's alignment is one.
            w = unsafe { *(rest.as_ptr() as *const [u8; 16]) };
        } else {
            w[..rest.len()].copy_from_slice(rest);
        }
        u128::from_le_bytes(w)
    }

    fn record(&mut self) -> Fallible<Record<'a>> {
        let w = self.word();
        let kind = w as u8;
        // The u32 fields after the kind byte.
        let (f1, f2, f3) = ((w >> 8) as u32, (w >> 40) as u32, (w >> 72) as u32);
        Ok(match kind {
            IDENT | LITERAL => {
                skip!(self, 13);
                // A host token's text repeats the host's own, which is what is used.
                let text = if f1 == 0 {
                    tri!(self.text(f3))
                } else {
                    tri!(self.take(f3 as usize));
                    ""
                };
                Record::Token { kind, handle: f1, span: f2, text, ch: 0, spacing: 0 }
            }
            PUNCT => {
                skip!(self, 14);
                let spacing = (w >> 104) as u8;
                Record::Token { kind, handle: f1, span: f2, text: "", ch: f3, spacing }
            }
            GROUP => {
                skip!(self, 10);
                tri!(Reader::delimiter(f3 as u8));
                if f1 == 0 {
                    return Err("output holds a host group without a handle");
                }
                Record::Group { handle: f1, span: f2 }
            }
            OPEN => {
                skip!(self, 6);
                Record::Open { span: f1, delimiter: tri!(Reader::delimiter(f2 as u8)) }
            }
            CLOSE | ALLOW => {
                skip!(self, 1);
                if kind == CLOSE {
                    Record::Close
                } else {
                    Record::Allow
                }
            }
            REST => {
                skip!(self, 9);
                Record::Rest { handle: f1, index: f2 }
            }
            STREAM => {
                skip!(self, 5);
                Record::Stream { handle: f1 }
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
