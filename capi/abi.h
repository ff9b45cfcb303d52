// The C interface between a host (the rustc adapter in rust/lib.rs, a fuzzer, a benchmark) and
// the plug-in core. It is the only way in: one call per macro invocation.
//
// Everything that crosses it is plain data: integers and byte buffers in the token format
// below. No C++ exception and no foreign unwinding ever crosses it; every buffer the host hands
// over is validated, so arbitrary bytes give a clean failure, never undefined behaviour.
//
// ## Handles and spans
//
// The host keeps its own tokens (rustc's TokenStreams, TokenTrees and Spans) in a table that
// lives for one call, and names them to the core by integers, usually small ones; they need not
// be dense, since what the core keeps follows what the host hands over, not the handles' values:
//
// - A *handle* names a host stream, a host group (it then also names the group's contents) or a
//   host token. 0 means "no host object": an empty stream where a stream is expected, a token
//   the core made itself in an output record.
// - A *span* is an index into the host's table of spans. 0 is the call site of the macro being
//   expanded; the core makes every new token at span 0 unless it copies a span it was given.
//
// ## Laziness
//
// The core does not receive the tokens of the arguments or of the item up front. It receives
// their handles and asks the host for the top-level trees of one stream at a time, through
// `tolvane_host::resolve`, only when it must read them; nested groups come back as handles
// again. A selector attribute therefore reads its (small) arguments and of the item no more
// than its first top-level trees (its outer attributes and the word or path after them, which
// tell an item from a `let` or an expression that rustc applied the attribute to; on a stable
// or beta compiler only, since a nightly may take such attributes, and then nothing): the output
// refers to the item by handle, and the host splices its own stream back in. How far each macro
// may read its item is in the registration table (`tolvane_macro_item_reads`): a host may answer
// the item with the trees up to that point and a MORE record, which the core then never
// resolves.
//
// ## The token format
//
// A buffer is a sequence of records, each a kind byte and its fields. Integers are unsigned
// little-endian (`u8`, `u32`); text is `u32` length followed by that many bytes of UTF-8.
//
//   kind  name     fields                               meaning
//   1     IDENT    handle, span, text                   identifier; raw ones keep their `r#`
//   2     PUNCT    handle, span, u32 char, u8 spacing   one punctuation character;
//                                                       spacing 0 alone, 1 joint
//   3     LITERAL  handle, span, text                   a literal as its source text (`1.34`,
//                                                       `"a\"b"`, `b'x'`)
//   4     GROUP    handle, span, u8 delimiter           a host group; handle is nonzero and
//                                                       names its contents
//   5     OPEN     span, u8 delimiter                   a group whose contents follow inline...
//   6     CLOSE                                         ...up to the matching CLOSE
//   7     STREAM   handle                               output only: the host stream (or host
//                                                       group's contents) `handle`, spliced in
//   8     ALLOW                                         output only: the new tokens of
//                                                       `tolvane_allow_attribute_text()`,
//                                                       every one at span 0
//   9     REST     handle, u32 index                    output only: the top-level trees of the
//                                                       stream `handle` from its `index`-th
//                                                       (0-based) to its end, unchanged
//   10    CONTENTS handle                               answer only: the records up to the next
//                                                       CONTENTS (or the end) are the answer to
//                                                       `resolve(handle)`, handed over unasked
//   11    MORE     handle                               answer only: the stream's remaining
//                                                       trees, kept by the host as the new
//                                                       stream `handle`
//
// Delimiters: 0 parenthesis, 1 brace, 2 bracket, 3 none (an invisible group). A group's span
// covers it whole, delimiters included.
//
// What the host hands to the core (an answer of `resolve`) is the top-level trees of one
// stream, in order: IDENT, PUNCT, LITERAL and GROUP records, and OPEN/CLOSE groups if the host
// prefers to give contents inline. Every nonzero handle in an answer must be new: greater than
// every handle the core has seen before in this call (the `args` and `item` handles included),
// and increasing within the answer. So no host object is ever named twice, and resolution can
// never loop. Tokens with handle 0 are taken as new tokens of the given text. Idents are what
// the compiler hands over: an identifier or keyword, a raw one with its `r#`, or `$crate` (with
// a nonzero handle only, since no host can make one); punct characters are one of
// = < > ! ~ + - * / % ^ & | @ . , ; : # $ ? '.
//
// An answer may go on with the contents of groups it handed over, so that a stream the core
// reads whole costs one `resolve`: each CONTENTS record names a GROUP of this answer, in
// increasing order of handles, and is followed by the records that answer `resolve` of that
// group would be (which may hold CONTENTS-able groups in turn, named by later CONTENTS
// records); a group named so is one whose handle the answer gave at its top level, not inside
// an OPEN. The core then never asks for those groups.
//
// An answer may also stop early: a MORE record after at least one tree ends the trees of that
// answer (only CONTENTS records may follow it) and names, under a new handle, the stream of the
// trees that remain, which the core resolves like any other when it must read them. None of
// those trees may be an invisible group, so that the core can pass them on unread (as STREAM)
// wherever it would take them unchanged; REST then covers the trees before the MORE only.
//
// What the core hands back (the output of `tolvane_expand`) is the expansion, in pre-order:
// - records with handle 0 and OPEN/CLOSE are tokens the core made; the host creates them
//   (an IDENT text starting with `r#` is a raw identifier; a LITERAL is parsed from its text);
//   a new IDENT or PUNCT at the span of a host group gets the group's opening delimiter's span
//   where the host tells them apart, a new LITERAL the closing one's, so that an error on a
//   whole group runs from the one to the other;
// - IDENT, PUNCT, LITERAL and GROUP records with a nonzero handle stand for that host token
//   unchanged; the host re-applies the record's span only if it differs from the span the token
//   came with (the text, character and delimiter fields then repeat the host's own);
// - STREAM splices a host stream the core passed through unread;
// - ALLOW stands for the nine tokens of the lint-allowing attribute in front of every item the
//   core keeps, so that a host can make them in one piece (e.g. parse them from that text).
//   The core writes it only for exactly those tokens, all made by the core at span 0;
// - REST names a run of trees the core read through `resolve(handle)` and passes back as the
//   host gave them (same handles, same spans), to the end of that stream: an item the core
//   changed only near its start goes back in one piece.
// A handle may occur more than once in an output; the host must copy its object for all but
// one use. Every handle and span in an output is 0 or one the host gave in this call.
//
// ## Calls
//
// Calls are independent: the core keeps no state between them and shares nothing, so hosts may
// call from several threads at once. `resolve` is only called during `tolvane_expand`, on its
// thread.
//
// ## Failure
//
// Malformed macro input is not a failure: the output is a `compile_error!` invocation. If the
// host's answer is malformed or `resolve` fails, or the core fails internally, the output is a
// `compile_error!` at span 0 whose message contains "internal error". Only if not even that
// output can be made does `tolvane_expand` return nonzero, and the host then reports an
// internal error itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TOLVANE_RECORD_IDENT = 1,
  TOLVANE_RECORD_PUNCT = 2,
  TOLVANE_RECORD_LITERAL = 3,
  TOLVANE_RECORD_GROUP = 4,
  TOLVANE_RECORD_OPEN = 5,
  TOLVANE_RECORD_CLOSE = 6,
  TOLVANE_RECORD_STREAM = 7,
  TOLVANE_RECORD_ALLOW = 8,
  TOLVANE_RECORD_REST = 9,
  TOLVANE_RECORD_CONTENTS = 10,
  TOLVANE_RECORD_MORE = 11,
};

enum {
  TOLVANE_DELIMITER_PARENTHESIS = 0,
  TOLVANE_DELIMITER_BRACE = 1,
  TOLVANE_DELIMITER_BRACKET = 2,
  TOLVANE_DELIMITER_NONE = 3,
};

enum {
  TOLVANE_SPACING_ALONE = 0,
  TOLVANE_SPACING_JOINT = 1,
};

// How far a macro reads its item (`tolvane_macro_item_reads`).
enum {
  // It takes no item.
  TOLVANE_ITEM_READS_NOTHING = 0,
  // No top-level tree after the item's first top-level identifier `fn`.
  TOLVANE_ITEM_READS_UP_TO_FIRST_FN = 1,
  // All of it.
  TOLVANE_ITEM_READS_WHOLE = 2,
};

// A borrowed byte buffer.
typedef struct tolvane_bytes {
  const uint8_t* data;
  size_t len;
} tolvane_bytes;

// The host's side of one call.
typedef struct tolvane_host {
  // Passed back unchanged to `resolve`.
  void* ctx;
  // Sets `*answer` to the top-level trees of the stream or group contents named by `handle`, in
  // the token format, and returns 0; the buffer must stay valid until the next call of
  // `resolve` or the end of `tolvane_expand`, whichever comes first. Returns nonzero if it
  // cannot (an unknown handle, a handle of a leaf token). The core asks for each handle at most
  // once per call. Must not unwind.
  int32_t (*resolve)(void* ctx, uint32_t handle, tolvane_bytes* answer);
} tolvane_host;

// The expansion, owned by the core until released with `tolvane_output_free`.
typedef struct tolvane_output {
  uint8_t* data;
  size_t len;
} tolvane_output;

// Expands macro `macro_index`, its place in the core's registration table (see
// `tolvane_macro_index`). For the attribute macros `args` names
// the stream inside the attribute's parentheses and `item` the annotated item; for `cfg`, `args`
// names the invocation's input and `item` must be 0. Either may be 0 for an empty stream.
// On return 0, `*out` holds the output in the token format; on nonzero, `*out` is empty.
// `out` must not be null; `host` may be null only if both handles are 0.
int32_t tolvane_expand(uint32_t macro_index, uint32_t args, uint32_t item, const tolvane_host* host,
                       tolvane_output* out);

// Releases an output of `tolvane_expand` and empties `*out`; a null or empty output is fine.
void tolvane_output_free(tolvane_output* out);

// The name of macro `macro_index` as registered (a static string), or null past the last: a
// host registers the macros whose names this gives, from index 0 up to the first null.
const char* tolvane_macro_name(uint32_t macro_index);

// The index of the macro registered under the `len` bytes at `name`; past the last index (where
// `tolvane_macro_name` gives null) for a name no macro has.
uint32_t tolvane_macro_index(const char* name, size_t len);

// How far macro `macro_index` reads its item, a TOLVANE_ITEM_READS_* value; WHOLE past the last
// index.
uint32_t tolvane_macro_item_reads(uint32_t macro_index);

// The text of `rustc --version` that the core's compiler version was read from (static,
// NUL-terminated); lets a host show which compiler the selectors are evaluated against.
const char* tolvane_rustc_version_text(void);

// The tokens an ALLOW record stands for, as source text (static, NUL-terminated), for a host to
// parse at the call site.
const char* tolvane_allow_attribute_text(void);

#ifdef __cplusplus
}
#endif
