#include "src/statement.h"

#include "src/error.h"
#include "src/iter.h"
#include "src/syntax.h"

namespace tolvane::statement {

namespace {

bool is_one_of(StrView text, std::initializer_list<StrView> words) {
  for (StrView w : words) {
    if (text == w) return true;
  }
  return false;
}

bool is_punct(const TokenTree* t, char32_t c) { return t != nullptr && t->is_punct(c); }

// Passes over a path that starts at the cursor (`a`, `::a::b`, `$crate::m`); false if what
// follows a `::` is no identifier.
bool skip_path(Cursor& it, String* last) {
  if (is_punct(it.peek(), ':')) {
    it.skip();
    if (!is_punct(it.peek(), ':')) return false;
    it.skip();
  }
  for (;;) {
    const TokenTree* t = it.peek();
    if (t == nullptr || t->ident() == nullptr) return false;
    *last = t->ident()->to_string();
    it.skip();
    t = it.peek();
    if (!is_punct(t, ':') || t->punct()->spacing() != Spacing::Joint) return true;
    it.skip();
    if (!is_punct(it.peek(), ':')) return false;
    it.skip();
  }
}

// The standard macros whose expansion is always an expression, so that a call of one is never an
// item: an attribute macro on it stands on a statement.
bool is_expression_macro(StrView name) {
  return is_one_of(name, {"print",           "println",   "eprint",       "eprintln",
                          "format",          "write",     "writeln",      "assert",
                          "assert_eq",       "assert_ne", "debug_assert", "debug_assert_eq",
                          "debug_assert_ne", "panic",     "todo",         "unimplemented",
                          "unreachable",     "dbg",       "vec",          "matches"});
}

}  // namespace

Start classify(const TokenStream& input) {
  Cursor it(input);
  const TokenTree* t = it.peek();
  while (is_punct(t, '#')) {
    it.skip();
    t = it.peek();
    // `#` with no bracket after it is no attribute: leave it to rustc.
    if (t == nullptr || !t->is_group(Delimiter::Bracket)) return Start::Item;
    it.skip();
    t = it.peek();
  }
  if (t == nullptr) return Start::Item;
  if (const Ident* ident = t->ident()) {
    const String& w = ident->to_string();
    if (w == "let") return Start::Let;
    const syntax::Word key = syntax::word_of(StrView(w));
    if (syntax::starts_expression(key)) return Start::Expression;
    if (syntax::may_start_item(key)) {
      // `unsafe { … }`, `const { … }`, `async { … }`, `async move …`: blocks, not items.
      if (!is_one_of(w, {"unsafe", "const", "async"})) return Start::Item;
      // Read before the cursor moves on, which may free the invisible group holding the word.
      const bool is_async = w == "async";
      it.skip();
      const TokenTree* next = it.peek();
      const bool block = next != nullptr &&
                         (next->is_group(Delimiter::Brace) || (is_async && next->is_ident("move")));
      return block ? Start::Expression : Start::Item;
    }
  } else if (!is_punct(t, ':')) {
    // A literal, a group, an operator, a lifetime's label, a closure: expressions all.
    return Start::Expression;
  }
  String last;
  if (!skip_path(it, &last)) return Start::Expression;
  // `path!…` is a macro invocation, which may expand to items (`x != y` has a joint `!`); one
  // of the standard macros that only ever make expressions is a statement here.
  const TokenTree* bang = it.peek();
  if (is_punct(bang, '!') && bang->punct()->spacing() == Spacing::Alone) {
    return is_expression_macro(last) ? Start::Let : Start::Item;
  }
  return Start::Expression;
}

bool reads_input(const Version& version) {
  const Channel::Kind k = version.channel.kind;
  return k == Channel::Kind::Stable || k == Channel::Kind::Beta;
}

Start place(const TokenStream& input, const Version& version) {
  return reads_input(version) ? classify(input) : Start::Item;
}

TokenStream note_misplaced(Start start, TokenStream expansion) {
  if (start == Start::Item) return expansion;
  TokenStream note = Error(Span::call_site(), kNeedsGated).into_compile_error();
  if (start == Start::Let) {
    note.extend(tolvane::move(expansion));
    return note;
  }
  TokenStream block;
  if (!expansion.is_empty()) {
    block.extend(tolvane::move(expansion));
    block.push(Punct(';', Spacing::Alone));
  }
  block.extend(tolvane::move(note));
  return TokenStream(Group(Delimiter::Brace, tolvane::move(block)));
}

}  // namespace tolvane::statement
