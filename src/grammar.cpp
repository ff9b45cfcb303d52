/*
 * Reads a flat list of Rust tokens and works out what its groups hold, what outer attributes stand
 * on, and where items, statements and similar elements end. The Map constructor sizes its
 * per-token arrays, then runs Reader over a stack of unread groups: reading one group's contents
 * gives the groups inside it a place and stacks them in turn. The statement and item readers
 * return the index of the last token they took, and their callers resume one past it. Elements are
 * recorded in reading order, so Map finally sorts them by first token.
 */
#include "src/grammar_reader.h"

namespace tolvane::grammar {

namespace reader {

// The explicit stack means that nested groups add no call depth here. `macro_` and `matcher_`
// describe the group being read, so both must be reloaded from its Work entry before read(); the
// group popped before it may have had other values.
void Reader::run(Place top) {
  work_.push_back(Work{0, n_, top, false, kNone});
  while (!work_.empty()) {
    Work w = work_.back();
    work_.pop_back();
    macro_ = w.macro;
    matcher_ = w.matcher;
    read(w.begin, w.end, w.place);
  }
}

void Reader::read(uint32_t b, uint32_t e, Place place) {
  switch (place) {
    case Place::Items:
    case Place::Statements:
    case Place::Transcriber:
      statements(b, e, place);
      break;
    case Place::Fields:
    case Place::TupleFields:
      fields(b, e, place == Place::Fields);
      break;
    case Place::Variants:
      variants(b, e);
      break;
    case Place::Arms:
      arms(b, e);
      break;
    case Place::Rules:
      rules(b, e);
      break;
    case Place::Matcher:
    case Place::MacroArguments:
    case Place::Attribute:
      tokens(b, e, place);
      break;
    case Place::Parameters:
      list(b, e, Target::Parameter);
      break;
    case Place::Elements:
      list(b, e, Target::Element);
      break;
    case Place::StructFields:
      struct_fields(b, e);
      break;
    case Place::Pattern:
      pattern_group(b, e);
      break;
    case Place::Type:
      type_group(b, e);
      break;
    case Place::Expression: {
      uint32_t k = attributes(b, e);
      mark(b, k, Target::Expression);
      expression(k, e, Mode{});
      break;
    }
    // Nothing is read, so this step gives no place to the groups inside and no target to their
    // attributes.
    case Place::Unknown:
      break;
  }
}

bool Reader::punct(uint32_t i, char c) const {
  return i < n_ && t_[i].kind == Kind::Punct && t_[i].ch == c;
}

// The flag on the first token is required as well, so the two characters standing next to each
// other in the list are not enough.
bool Reader::pair(uint32_t i, char a, char b) const {
  return punct(i, a) && t_[i].flag && punct(i + 1, b);
}

bool Reader::open(uint32_t i, char c) const {
  return i < n_ && t_[i].kind == Kind::Open && t_[i].ch == c;
}

// The first known place wins: a group that already has one is neither changed nor queued again,
// which lets a caller claim a group before a more general reader passes over it. The entry covers
// only the tokens between the delimiters. Once inside a Transcriber, every group below inherits
// `macro_`.
void Reader::push(uint32_t open, Place p) {
  if (places_[open] != Place::Unknown) return;
  places_[open] = p;
  work_.push_back(
      Work{open + 1, t_[open].partner(), p, macro_ || p == Place::Transcriber, matcher_});
}

void Reader::push_all(uint32_t b, uint32_t e, Place p) {
  for (uint32_t k = b; k < e; ++k) {
    if (any_open(k)) {
      push(k, p);
      k = t_[k].partner();
    }
  }
}

// Expects `$` at `i` and a group right after it, and returns the index past the repetition
// operator. In `$(a),*` the tokens are `$` 0, `(` 1, `a` 2, `)` 3, `,` 4, `*` 5: `k` is 4, which
// is no operator, but 5 is, so the result is 6.
uint32_t Reader::after_repetition(uint32_t i) const {
  uint32_t k = after(i + 1);
  auto is_op = [&](uint32_t at) { return punct(at, '*') || punct(at, '+') || punct(at, '?'); };
  if (is_op(k)) return k + 1;
  if (k + 1 < n_ && !any_open(k) && !is(k, Kind::Close) && is_op(k + 1)) return k + 2;
  return k;
}

// Gives the index past a whole repetition, past `$name`, or past a lone `$`; it is always greater
// than `i`.
uint32_t Reader::after_dollar(uint32_t i) const {
  if (any_open(i + 1)) return after_repetition(i);
  return i + 1 < n_ && is(i + 1, Kind::Ident) ? i + 2 : i + 1;
}

// Returns the first token that is not part of an outer attribute. A repetition such as `$(#[$m])*`
// counts as attributes too, and its group is queued as a Transcriber so that its contents are read
// later. Targets are not set here: the caller does that with mark() once it knows what follows.
uint32_t Reader::attributes(uint32_t i, uint32_t e) {
  while (i < e) {
    if (is(i, Kind::Doc) && !t_[i].flag) {
      ++i;
    } else if (punct(i, '#') && open(i + 1, '[')) {
      push(i + 1, Place::Attribute);
      i = after(i + 1);
    } else if (dollar(i) && open(i + 1, '(') && only_attributes(i + 1)) {
      push(i + 1, Place::Transcriber);
      i = after_repetition(i);
    } else {
      break;
    }
  }
  return i;
}

// An empty group answers false, so `$()*` is not taken for attributes.
bool Reader::only_attributes(uint32_t group) const {
  const uint32_t close = t_[group].partner();
  uint32_t k = group + 1;
  if (k == close) return false;
  while (k < close) {
    if (is(k, Kind::Doc) && !t_[k].flag) {
      ++k;
    } else if (punct(k, '#') && open(k + 1, '[')) {
      k = after(k + 1);
    } else {
      return false;
    }
  }
  return true;
}

// Finds the specifier the current matcher declares for the metavariable at `i`: with `$v:vis` in
// the matcher, `$v` gives `vis`. The scan runs straight through nested groups and the first
// declaration wins. The result is empty without a matcher or a declaration.
StrView Reader::fragment(uint32_t i) const {
  if (matcher_ == kNone || !is(i + 1, Kind::Ident)) return StrView();
  const StrView name = t_[i + 1].word();
  const uint32_t end = t_[matcher_].partner();
  for (uint32_t k = matcher_ + 1; k + 3 < end + 1; ++k) {
    if (punct(k, '$') && is(k + 1, Kind::Ident) && t_[k + 1].word() == name && punct(k + 2, ':') &&
        is(k + 3, Kind::Ident)) {
      return t_[k + 3].word();
    }
  }
  return StrView();
}

// Inside a macro body, a repetition among the element's own tokens makes its end uncertain, while
// one inside its groups does not, because the loop jumps over groups. So `fn f() { $(x;)* }` stays
// certain and `fn f $(<T>)? () {}` does not.
void Reader::record(uint32_t first, uint32_t start, uint32_t last, grammar::Kind kind,
                    bool certain) {
  for (uint32_t k = start; macro_ && certain && k <= last && k < n_; ++k) {
    if (dollar(k) && any_open(k + 1)) certain = false;
    if (any_open(k)) k = t_[k].partner();
  }
  out_.push_back(Element{first, start, last, kind, certain});
}

uint32_t Reader::inner_attributes(uint32_t i, uint32_t e) {
  while (i < e) {
    if (is(i, Kind::Doc) && t_[i].flag) {
      ++i;
    } else if (punct(i, '#') && punct(i + 1, '!') && open(i + 2, '[')) {
      push(i + 2, Place::Attribute);
      i = after(i + 2);
    } else {
      break;
    }
  }
  return i;
}

// Groups are jumped over, so attributes inside a `$(...)` repetition are left for when that group
// is read itself.
void Reader::mark(uint32_t b, uint32_t e, Target target) {
  for (uint32_t k = b; k < e; ++k) {
    if (is(k, Kind::Doc) || (punct(k, '#') && open(k + 1, '['))) {
      targets_[k] = target;
      if (!is(k, Kind::Doc)) k = t_[k + 1].partner();
    } else if (any_open(k)) {
      k = t_[k].partner();
    }
  }
}

void Reader::tokens(uint32_t b, uint32_t e, Place place) {
  // Groups within an attribute become macro arguments, while those in a matcher or in macro
  // arguments keep the place of their parent.
  const Place inner = place == Place::Attribute ? Place::MacroArguments : place;
  for (uint32_t k = b; k < e; ++k) {
    if (punct(k, '#') && open(k + 1, '[')) targets_[k] = Target::Tokens;
    if (is(k, Kind::Doc)) targets_[k] = Target::Tokens;
    if (any_open(k)) {
      push(k, inner);
      k = t_[k].partner();
    }
  }
}

void Reader::statements(uint32_t b, uint32_t e, Place place) {
  uint32_t k = inner_attributes(b, e);
  while (k < e) {
    const uint32_t start = attributes(k, e);
    // Attributes with nothing after them, as in the group of `$(#[$m])*`: what they stand on lies
    // outside the group, so they count as tokens.
    if (start >= e) {
      mark(k, start, Target::Tokens);
      return;
    }
    if (punct(start, ';')) {
      mark(k, start, Target::Statement);
      k = start + 1;
      continue;
    }
    k = statement(k, start, e, place) + 1;
  }
}

// Reads one statement or item, where `first` is its first attribute and `start` the token after
// the attributes. It returns the last token taken, never one before `start`, or the loop in
// statements() would not advance.
uint32_t Reader::statement(uint32_t first, uint32_t start, uint32_t e, Place place) {
  if (dollar(start)) {
    if (any_open(start + 1)) {
      // A repetition of statements or items.
      push(start + 1, place);
      mark(first, start, Target::Tokens);
      return after_repetition(start) - 1;
    }
    const uint32_t next = after_dollar(start);
    if (may_start_item_at(next, e)) {
      // A visibility the matcher declares leaves the item what follows it; anything else may be
      // an item of its own (`$i fn g() {}`).
      return item_statement(first, start, next, e, place, fragment(start) == "vis");
    }
    if (next >= e || punct(next, ';') || (punct(next, '#') && open(next + 1, '[')) ||
        (dollar(next) && any_open(next + 1))) {
      // A fragment that is a whole statement or item (`$i`, `$s`), or ends at `;`.
      mark(first, start, Target::Statement);
      return next >= e ? e - 1 : punct(next, ';') ? next : next - 1;
    }
    if (punct(next, '!') && any_open(next + 1)) return macro_statement(first, start, next, e);
  } else if (open(start, 0)) {
    // A fragment: an item, a statement or an expression, read where it stands.
    const uint32_t next = after(start);
    if (next >= e || punct(next, ';')) {
      push(start, place);
      mark(first, start, Target::Statement);
      return next >= e ? e - 1 : next;
    }
    // An invisible group that is empty or starts with `pub` is the visibility of the item after
    // it, so both form one item.
    if (may_start_item_at(next, e) && open_is_visibility(start)) {
      return item_statement(first, start, next, e, place);
    }
    // The group is complete in itself, so the statement ends with it and the next token starts
    // another. A group that fails this test is read below as the first operand of an expression.
    if (holds_statement(start)) {
      push(start, place);
      mark(first, start, Target::Statement);
      return punct(next, ';') ? next : next - 1;
    }
  } else if (place != Place::Items && ident(start, Word::Let)) {
    const uint32_t last = let_statement(start + 1, e);
    mark(first, start, Target::Let);
    // A `let` that runs out of tokens before its `;` gets its target but is not recorded as an
    // element.
    if (last < e && punct(last, ';')) record(first, start, last, grammar::Kind::Let);
    return last < e ? last : e - 1;
  } else if (may_start_item_at(start, e)) {
    return item_statement(first, start, start, e, place);
  } else {
    const uint32_t bang = macro_path_end(start, e);
    if (bang != kNone) return macro_statement(first, start, bang, e);
  }
  Mode m;
  m.statement = true;
  Read r = expression(start, e, m);
  mark(first, start, r.op ? Target::OperatorStatement : Target::Statement);
  if (r.end < e && punct(r.end, ';')) return r.end;
  // The expression reader took nothing; giving back `start` makes the caller step over one token
  // instead of looping on it.
  if (r.end <= start) return start;
  return r.end - 1;
}

bool Reader::holds_statement(uint32_t open) const {
  const uint32_t first = open + 1;
  if (first == t_[open].partner()) return false;
  return punct(first, '#') || ident(first, Word::Let) ||
         may_start_item_at(first, t_[open].partner());
}

bool Reader::open_is_visibility(uint32_t open) const {
  const uint32_t first = open + 1;
  return first == t_[open].partner() || ident(first, Word::Pub);
}

// Reading starts at `at`, past a visibility fragment, but the recorded element begins at `first`
// and so includes the fragment. With a `$` in front, the end is certain only if the fragment is
// declared `vis`: `$v fn g() {}` can be certain, `$i fn g() {}` cannot.
uint32_t Reader::item_statement(uint32_t first, uint32_t start, uint32_t at, uint32_t e,
                                Place place, bool visibility) {
  (void)place;
  bool certain = true;
  uint32_t last = item(at, e, &certain);
  mark(first, start, Target::Item);
  record(first, start, last, grammar::Kind::Item, certain && (visibility || !dollar(start)));
  return last;
}

// Returns the index of the `!` when a plain path and a macro call's group start at `i`, else
// `kNone`. For `$crate::m![..]` the tokens are `$` 0, `crate` 1, two colons, `m` 4, `!` 5, so the
// result is 5. Refusing other keywords keeps `return !(a)` from passing as a call of a macro named
// `return`.
uint32_t Reader::macro_path_end(uint32_t i, uint32_t e) const {
  uint32_t k = i;
  if (path_sep(k)) k += 2;
  for (;;) {
    const Word w = key(k);
    const bool name = is(k, Kind::Ident);
    if (!name && dollar(k) && ident(k + 1, Word::Crate)) {
      k += 2;
    } else if (!name || (syntax::is_keyword(w) && !one_of(w, {Word::SelfValue, Word::Super,
                                                              Word::Crate, Word::DollarCrate}))) {
      return kNone;
    } else {
      ++k;
    }
    if (!path_sep(k)) break;
    k += 2;
  }
  if (k + 1 < e && punct(k, '!') && !t_[k].flag && any_open(k + 1)) return k;
  return kNone;
}

uint32_t Reader::macro_statement(uint32_t first, uint32_t start, uint32_t bang, uint32_t e) {
  const uint32_t args = bang + 1;
  // Claimed before expression() can run over the same tokens below, so the arguments keep this
  // place.
  push(args, Place::MacroArguments);
  const uint32_t close = t_[args].partner();
  const bool brace = t_[args].ch == '{';
  if (brace || close + 1 >= e || punct(close + 1, ';')) {
    mark(first, start, Target::MacroCall);
    const uint32_t last = !brace && close + 1 < e ? close + 1 : close;
    // After a braced call the element includes a following `;`, but the returned index stops at
    // the brace; statements() then steps over the `;` as an empty statement.
    record(first, start, brace && punct(close + 1, ';') ? close + 1 : last, grammar::Kind::Item);
    return last;
  }
  // The call is only the start of a longer expression, as in `m!(a) + 1` or `m!(a).f()`, so
  // everything is read again from `start`.
  Mode m;
  m.statement = true;
  Read r = expression(start, e, m);
  mark(first, start, r.op ? Target::OperatorStatement : Target::Statement);
  if (r.end < e && punct(r.end, ';')) return r.end;
  return r.end > start ? r.end - 1 : start;
}

bool Reader::may_start_item_at(uint32_t i, uint32_t e) const {
  if (!is(i, Kind::Ident)) {
    // `$v fn`, `$v struct`: a visibility fragment.
    return dollar(i) && !any_open(i + 1) && may_start_item_at(after_dollar(i), e);
  }
  const Word w = t_[i].key;
  if (!syntax::may_start_item(w)) return false;
  // These words also open blocks and closures: `unsafe {`, `async move`, `const |x|` are
  // expressions, not items.
  if (w == Word::Unsafe || w == Word::Const || w == Word::Async) {
    if (open(i + 1, '{')) return false;
    if (w == Word::Async && (ident(i + 1, Word::Move) || punct(i + 1, '|'))) return false;
    if (w == Word::Const && (punct(i + 1, '|') || ident(i + 1, Word::Move))) return false;
    return true;
  }
  // `union`, `auto`, `default`, `safe` and `macro_rules` can also be ordinary names, so the next
  // token decides: `union U` starts an item, `union = 1` does not.
  if (w == Word::Union) return is(i + 1, Kind::Ident) && !syntax::is_keyword(key(i + 1));
  if (w == Word::Auto) return ident(i + 1, Word::Trait);
  if (w == Word::Default || w == Word::Safe) return syntax::may_start_item(key(i + 1));
  if (w == Word::MacroRules) return punct(i + 1, '!');
  if (w == Word::Macro) return is(i + 1, Kind::Ident);
  return true;
}

// Returns the item's last token. `certain` is only ever cleared, never set, so the caller must
// start it at true.
uint32_t Reader::item(uint32_t j, uint32_t e, bool* certain) {
  if (dollar(j) && !any_open(j + 1)) j = after_dollar(j);
  if (ident(j, Word::Pub)) {
    ++j;
    if (open(j, '(')) j = after(j);
  }
  Word w = key(j);
  if (w == Word::Use || (w == Word::Extern && ident(j + 1, Word::Crate)))
    return until_semicolon(j, e, certain);
  // `const $Name: T = …;` in a macro body names it by a metavariable.
  const uint32_t name_end = dollar(j + 1) && is(j + 2, Kind::Ident) ? j + 3 : j + 2;
  // The check for `:` or `=` after the name separates a constant from `const fn f`, where
  // `name_end` falls on `f`. For `const $N: T` it is one further, past the two tokens of `$N`.
  if (w == Word::Static ||
      (w == Word::Const && (is(j + 1, Kind::Ident) || punct(j + 1, '_') || name_end == j + 3) &&
       (punct(name_end, ':') || punct(name_end, '=')))) {
    return value_item(j + 1, e, certain);
  }
  bool external = false;
  for (;;) {
    Word q = key(j);
    if (one_of(q,
               {Word::Const, Word::Async, Word::Unsafe, Word::Safe, Word::Default, Word::Auto})) {
      ++j;
      // Only an `extern`, with or without its ABI, directly before `{` opens an extern block, so
      // any later qualifier resets this.
      external = false;
    } else if (q == Word::Extern) {
      ++j;
      if (is(j, Kind::Literal)) ++j;
      external = true;
    } else {
      break;
    }
  }
  w = key(j);
  if (external && open(j, '{')) {
    push(j, Place::Items);
    return t_[j].partner();
  }
  // The second index is skipped as the name, so `fn`, `trait`, `struct` and the like start at `j +
  // 2`; `impl` has no name and starts at `j + 1`.
  if (w == Word::Fn) return signature(j + 2, e, Place::Statements, Place::Parameters, certain);
  if (w == Word::Impl) return signature(j + 1, e, Place::Items, Place::Type, certain);
  if (w == Word::Trait) return signature(j + 2, e, Place::Items, Place::Type, certain);
  if (w == Word::Type) return signature(j + 2, e, Place::Statements, Place::Type, certain);
  if (w == Word::Struct || w == Word::Union) {
    return signature(j + 2, e, Place::Fields, Place::TupleFields, certain);
  }
  if (w == Word::Enum) return signature(j + 2, e, Place::Variants, Place::Type, certain);
  if (w == Word::Mod) {
    if (punct(j + 2, ';')) return j + 2;
    if (open(j + 2, '{')) {
      push(j + 2, Place::Items);
      return t_[j + 2].partner();
    }
  }
  if (w == Word::MacroRules && punct(j + 1, '!')) {
    const uint32_t g = j + 3;
    if (open(g, '{')) {
      push(g, Place::Rules);
      return t_[g].partner();
    }
    if (any_open(g)) {
      push(g, Place::Rules);
      if (punct(after(g), ';')) return after(g);
      return t_[g].partner();
    }
  }
  if (w == Word::Macro && is(j + 1, Kind::Ident)) {
    uint32_t k = j + 2;
    if (open(k, '(')) {
      push(k, Place::Matcher);
      k = after(k);
    }
    if (open(k, '{')) {
      push(k, Place::Transcriber);
      return t_[k].partner();
    }
  }
  *certain = false;
  // No known shape matched, so the item is taken up to the next `;` and its groups stay unread.
  return until_semicolon(j, e, certain);
}

uint32_t Reader::value_item(uint32_t k, uint32_t e, bool* certain) {
  if (ident(k, Word::Mut)) ++k;
  k = dollar(k) ? after_dollar(k) : k + 1;
  if (punct(k, ':')) k = type_until(k + 1, e);
  if (punct(k, '=')) k = expression(k + 1, e, Mode{}).end;
  if (k < e && punct(k, ';')) return k;
  *certain = false;
  return k < e ? k : e - 1;
}

// Groups are jumped over, so a `;` inside one does not end the item.
uint32_t Reader::until_semicolon(uint32_t k, uint32_t e, bool* certain) {
  for (; k < e; ++k) {
    if (any_open(k)) {
      push(k, Place::Unknown);
      k = t_[k].partner();
    } else if (punct(k, ';')) {
      return k;
    }
  }
  *certain = false;
  return e - 1;
}

// Reads from after the name to the body's closing brace or to a `;`, with `depth` counting open
// angle brackets. In `fn f<F: Fn(u8)>(g: F) -> u8 {}` the group `(u8)` sits at depth 1 and becomes
// a Type, `(g: F)` is the first at depth 0 and gets `paren`, and the braces get `body`.
uint32_t Reader::signature(uint32_t k, uint32_t e, Place body, Place paren, bool* certain) {
  int depth = 0;
  bool where = false;
  bool first_paren = true;
  for (; k < e; ++k) {
    const Token& tok = t_[k];
    if (tok.kind == Kind::Open) {
      if (depth == 0 && tok.ch == '{') {
        push(k, body);
        return tok.partner();
      }
      if (depth == 0 && tok.ch == '(' && first_paren && !where) {
        first_paren = false;
        push(k, paren);
      } else {
        // Braces reach this line only inside angle brackets, as in `A<{ N + 1 }>`, and hold code
        // rather than the body.
        push(k, tok.ch == '{' ? Place::Statements : Place::Type);
      }
      k = tok.partner();
      continue;
    }
    if (punct(k, '#') && open(k + 1, '[')) {
      // An attribute belongs to a generic parameter only directly after `<` or `,`; the test of
      // `k` keeps `k - 1` from wrapping around at zero.
      const bool boundary = k > 0 && (punct(k - 1, '<') || punct(k - 1, ','));
      if (depth == 1 && boundary && !where) {
        targets_[k] = Target::GenericParameter;
      } else if (depth == 0 && where && (ident(k - 1, Word::Where) || punct(k - 1, ','))) {
        targets_[k] = Target::WherePredicate;
      } else {
        targets_[k] = Target::Expression;
      }
      push(k + 1, Place::Attribute);
      k = t_[k + 1].partner();
      continue;
    }
    if (tok.kind == Kind::Punct) {
      if (tok.ch == '$' && macro_) {
        // A metavariable after which an item or the group's end comes stands for the rest of the
        // item (`fn f() $body fn g() {}`): where it ends only the expansion knows.
        const uint32_t next = after_dollar(k);
        if (depth == 0 && !any_open(k + 1) &&
            (next >= e || may_start_item_at(next, e) ||
             (punct(next, '#') && open(next + 1, '[')))) {
          *certain = false;
          return next - 1;
        }
        // Other metavariables and whole repetitions are stepped over; the loop's own increment
        // then lands on `next`.
        k = next - 1;
        continue;
      }
      if (tok.ch == ';') {
        if (depth == 0) return k;
        *certain = false;
        return k;
      }
      if (tok.ch == '<') ++depth;
      // The `>` of `->` and `=>` closes no angle bracket. Without this, `F: Fn() -> T` inside
      // generics would end them too early.
      if (tok.ch == '>' && !(k > 0 && (pair(k - 1, '-', '>') || pair(k - 1, '=', '>')))) {
        // Held at zero, since a negative depth would keep the body's `{` and the final `;` from
        // being recognised.
        if (--depth < 0) depth = 0;
      }
      // Among the calls in item(), only `type` passes this pair of places. The depth test leaves
      // out a default such as `A<T = u8>`.
      if (tok.ch == '=' && depth == 0 && body == Place::Statements && paren == Place::Type) {
        // `type A = T;`
        const uint32_t end = type_until(k + 1, e);
        if (end < e && punct(end, ';')) return end;
        *certain = false;
        return end < e ? end : e - 1;
      }
    } else if (ident(k, Word::Where) && depth == 0) {
      where = true;
    }
  }
  *certain = false;
  return e - 1;
}

}  // namespace reader

using reader::kNone;
using reader::Reader;

// The arrays get one entry per token before Reader runs, because it indexes them directly.
// Delimiters must be balanced, with each Close pointing back to an earlier Open.
Map::Map(const Vec<Token>& tokens, Place top) : top_(top) {
  places_.reserve(tokens.size());
  targets_.reserve(tokens.size());
  parent_.reserve(tokens.size());
  uint32_t open = kNone;
  for (size_t i = 0; i < tokens.size(); ++i) {
    places_.push_back(Place::Unknown);
    targets_.push_back(Target::None);
    // A Close leaves its group before its own parent is stored. For `a ( b ) c` the parents are
    // none, none, 1, none, none.
    if (tokens[i].kind == syntax::Kind::Close) open = parent_[tokens[i].partner()];
    parent_.push_back(open);
    if (tokens[i].kind == syntax::Kind::Open) open = static_cast<uint32_t>(i);
  }
  Reader(tokens, places_, targets_, elements_).run(top);
  // Sorted by first token (they are recorded group by group): a merge sort, bottom up.
  Vec<Element> spare;
  // Outer groups are read before inner ones: `mod a { fn f() {} } fn g() {}` records `a`, `g`, `f`
  // and must become `a`, `f`, `g`. The spare array is filled up front so that the passes can
  // assign by index.
  spare.reserve(elements_.size());
  for (size_t i = 0; i < elements_.size(); ++i) spare.push_back(elements_[i]);
  const size_t n = elements_.size();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are capped at `n`. With five elements and a width of 4, the halves are 0 to 3
      // and 4 alone; a run with no right half is just copied.
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t a = lo;
      size_t b = mid;
      for (size_t k = lo; k < hi; ++k) {
        // Testing `b >= hi` first keeps the comparison from reading past the right half, and `<=`
        // keeps elements with the same first token in the order they were recorded.
        if (a < mid && (b >= hi || elements_[a].first <= elements_[b].first)) {
          spare[k] = elements_[a++];
        } else {
          spare[k] = elements_[b++];
        }
      }
    }
    for (size_t k = 0; k < n; ++k) elements_[k] = spare[k];
  }
}

// For an Open token this is the place around the group, not that of its contents.
Place Map::place_of(uint32_t i) const {
  const uint32_t p = parent_[i];
  return p == kNone ? top_ : places_[p];
}

}  // namespace tolvane::grammar
