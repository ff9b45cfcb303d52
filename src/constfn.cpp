#include "src/constfn.h"

#include "src/iter.h"

namespace tolvane::constfn {

namespace {

// The tokens a function item may have before its `fn`: outer attributes, a visibility, the
// qualifiers and an ABI. Anything else there makes the item something else (a `const`, a
// `static` or a type of fn-pointer type, an impl for one), whatever `fn` follows.
class Prefix {
 public:
  // Whether `t` may come next.
  bool allows(const TokenTree& t) {
    After after = after_;
    after_ = After::Other;
    if (after == After::Hash) return t.is_group(Delimiter::Bracket);
    if (after == After::Pub && t.is_group(Delimiter::Parenthesis)) return true;
    if (after == After::Extern && t.literal() != nullptr) return true;
    if (t.is_punct('#')) {
      after_ = After::Hash;
      return true;
    }
    const Ident* ident = t.ident();
    if (ident == nullptr) return false;
    const String& text = ident->to_string();
    if (text == "pub") {
      after_ = After::Pub;
      return true;
    }
    if (text == "extern") {
      after_ = After::Extern;
      return true;
    }
    return text == "unsafe" || text == "async" || text == "const" || text == "default" ||
           text == "safe";
  }
  // Whether `t` is the item's `fn`: no attribute is waiting for its brackets.
  bool is_fn(const TokenTree& t) const { return after_ != After::Hash && t.is_ident("fn"); }

 private:
  enum class After : uint8_t { Other, Hash, Pub, Extern };
  After after_ = After::Other;
};

// Where the trees after `fn` stand in a pointer type, right after `&`, `&'a`, `&mut`, `&'a mut`,
// `*const` or `*mut`: the one place in a function's signature where a type holding `+` needs
// parentheses.
class Pointee {
 public:
  bool at_pointee() const { return state_ == State::Amp || state_ == State::Pointee; }
  // Moves past `t`.
  void pass(const TokenTree& t) {
    State s = state_;
    state_ = State::Other;
    if (const Punct* p = t.punct()) {
      char32_t c = p->as_char();
      if (c == '&') state_ = State::Amp;
      if (c == '*') state_ = State::Star;
      if (c == '\'' && s == State::Amp) state_ = State::Quote;
    } else if (const Ident* ident = s != State::Other ? t.ident() : nullptr) {
      const String& text = ident->to_string();
      // A lifetime's name, `mut` after `&`, a lifetime, `mut` or `*`, or `const` after `*`.
      if (s == State::Quote ||
          (text == "mut" && (s == State::Amp || s == State::Pointee || s == State::Star)) ||
          (text == "const" && s == State::Star)) {
        state_ = State::Pointee;
      }
    }
  }

 private:
  // Amp: right after `&`; Pointee: after a lifetime or a `mut` or `const` that may precede the
  // type.
  enum class State : uint8_t { Other, Star, Amp, Quote, Pointee };
  State state_ = State::Other;
};

// Whether an invisible group holds a `+` outside angle brackets: a sum of bounds, which behind a
// pointer reads as one type only inside parentheses.
bool holds_sum(const Group& group) {
  Cursor iter(group);
  int angles = 0;
  bool after_minus = false;
  while (const TokenTree* t = iter.peek()) {
    const Punct* p = t->punct();
    char32_t c = p != nullptr ? p->as_char() : 0;
    if (c == '+' && angles == 0) return true;
    if (c == '<') ++angles;
    // `->` in `Fn() -> T` closes nothing.
    if (c == '>' && !after_minus && angles > 0) --angles;
    after_minus = c == '-' && p->spacing() == Spacing::Joint;
    iter.skip();
  }
  return false;
}

}  // namespace

Error no_fn_item(Span const_span) { return Error(const_span, "only allowed on a fn item"); }

Qualifiers from_ident(const Ident& ident) {
  const String& text = ident.to_string();
  if (text == "async") return Qualifiers::AfterAsync;
  if (text == "unsafe") return Qualifiers::AfterUnsafe;
  if (text == "extern") return Qualifiers::AfterExtern;
  return Qualifiers::Empty;
}

Result<TokenStream> insert_const(TokenStream item, Span const_span) {
  Cursor iter(tolvane::move(item));
  TokenStream out;
  Vec<TokenTree> held;
  Qualifiers state = Qualifiers::Empty;
  Prefix prefix;
  while (Optional<TokenTree> t = iter.next()) {
    if (prefix.is_fn(*t)) {
      out.push(Ident("const", const_span));
      for (TokenTree& h : held) out.push(tolvane::move(h));
      out.push(tolvane::move(*t));
      // The rest passes as it came, but a host may splice it back tree by tree, and rustc reads
      // an invisible group from a proc macro as its bare contents: a type fragment holding `+`
      // behind `&` or `*const` gets the parentheses it stood for.
      // What the host kept of the item holds no invisible group and goes on unread.
      Pointee pointee;
      for (;;) {
        HostRef kept;
        if (iter.take_tail(&kept)) {
          out.extend_host(kept);
          continue;
        }
        TokenStream::Iter* level = iter.unopened();
        if (level == nullptr) break;
        const TokenTree& rest = *level->peek();
        const Group* g = rest.group();
        bool wrap = g != nullptr && g->delimiter() == Delimiter::None && pointee.at_pointee() &&
                    holds_sum(*g);
        pointee.pass(rest);
        if (wrap) {
          Group parenthesized(Delimiter::Parenthesis, g->stream());
          parenthesized.set_span(g->span());
          level->skip();
          out.push(tolvane::move(parenthesized));
        } else {
          out.push(level->take());
        }
      }
      return out;
    }
    if (!prefix.allows(*t)) break;
    if (const Ident* ident = t->ident()) {
      Qualifiers q = from_ident(*ident);
      if (q > state) {
        state = q;
        held.push_back(tolvane::move(*t));
        continue;
      }
    } else if (t->literal() != nullptr && state == Qualifiers::AfterExtern) {
      state = Qualifiers::AfterAbi;
      held.push_back(tolvane::move(*t));
      continue;
    }
    state = Qualifiers::Empty;
    for (TokenTree& h : held) out.push(tolvane::move(h));
    held.clear();
    out.push(tolvane::move(*t));
  }
  return no_fn_item(const_span);
}

Status check_fn_item(TokenStream item, Span const_span) {
  Cursor iter(tolvane::move(item));
  Prefix prefix;
  while (const TokenTree* t = iter.peek()) {
    if (prefix.is_fn(*t)) return Unit{};
    if (!prefix.allows(*t)) break;
    iter.skip();
  }
  return no_fn_item(const_span);
}

}  // namespace tolvane::constfn
