#include "src/grammar.h"

namespace tolvane::grammar {

namespace {

using syntax::Kind;

constexpr uint32_t kNone = static_cast<uint32_t>(-1);

bool one_of(StrView w, std::initializer_list<StrView> words) {
  for (StrView k : words) {
    if (w == k) return true;
  }
  return false;
}

// How an expression is read: where it stops, and what may follow its first operand.
struct Mode {
  // A `,` at its level ends it (an element, an arm's body, a field's value).
  bool comma = false;
  // `=>` ends it (an arm's guard).
  bool arrow = false;
  // No struct expression: a `{` after an operand is the body of an `if`, `match`, loop.
  bool no_struct = false;
  // A statement: a block-like expression at its start ends it, but for `.` and `?` after it.
  bool statement = false;
};

// Where an expression read from some index stops, and what it was.
struct Read {
  uint32_t end = 0;
  // An operator at its own level: assignment, binary, cast, range.
  bool op = false;
  // It is one block-like expression (`{}`, `if`, `match`, a loop, `unsafe {}`).
  bool block_like = false;
};

class Reader {
 public:
  Reader(const Vec<Token>& t, Vec<Place>& places, Vec<Target>& targets, Vec<Element>& out)
      : t_(t), n_(static_cast<uint32_t>(t.size())), places_(places), targets_(targets), out_(out) {}

  void run(Place top) {
    work_.push_back(Work{0, n_, top, false, kNone});
    while (!work_.empty()) {
      Work w = work_.back();
      work_.pop_back();
      macro_ = w.macro;
      matcher_ = w.matcher;
      read(w.begin, w.end, w.place);
    }
  }

 private:
  struct Work {
    uint32_t begin;
    uint32_t end;
    Place place;
    // Inside a macro body, where `$` stands for what a rule matched.
    bool macro;
    // In a `macro_rules!` rule's transcriber, the Open token of its matcher, which says what each
    // metavariable is; kNone elsewhere.
    uint32_t matcher;
  };

  void read(uint32_t b, uint32_t e, Place place) {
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
      case Place::Unknown:
        break;
    }
  }

  // --- Tokens.

  bool is(uint32_t i, Kind k) const { return i < n_ && t_[i].kind == k; }
  bool punct(uint32_t i, char c) const {
    return i < n_ && t_[i].kind == Kind::Punct && t_[i].ch == c;
  }
  // `a` joint with `b` after it, as in `->` and `=>`.
  bool pair(uint32_t i, char a, char b) const {
    return punct(i, a) && t_[i].flag && punct(i + 1, b);
  }
  bool path_sep(uint32_t i) const { return pair(i, ':', ':'); }
  bool open(uint32_t i, char c) const {
    return i < n_ && t_[i].kind == Kind::Open && t_[i].ch == c;
  }
  bool any_open(uint32_t i) const { return is(i, Kind::Open); }
  StrView word(uint32_t i) const { return is(i, Kind::Ident) ? t_[i].word() : StrView(); }
  bool ident(uint32_t i, StrView w) const { return is(i, Kind::Ident) && t_[i].word() == w; }
  uint32_t after(uint32_t open) const { return t_[open].partner() + 1; }

  void push(uint32_t open, Place p) {
    if (places_[open] != Place::Unknown) return;
    places_[open] = p;
    work_.push_back(
        Work{open + 1, t_[open].partner(), p, macro_ || p == Place::Transcriber, matcher_});
  }
  // Pushes every group in [b, e) as `p`.
  void push_all(uint32_t b, uint32_t e, Place p) {
    for (uint32_t k = b; k < e; ++k) {
      if (any_open(k)) {
        push(k, p);
        k = t_[k].partner();
      }
    }
  }

  // A `$` of a macro body: a metavariable `$x`, `$crate`, or a repetition `$(...) sep? op`.
  bool dollar(uint32_t i) const { return macro_ && punct(i, '$'); }
  // The index after the repetition whose `$` is at `i`.
  uint32_t after_repetition(uint32_t i) const {
    uint32_t k = after(i + 1);
    auto is_op = [&](uint32_t at) { return punct(at, '*') || punct(at, '+') || punct(at, '?'); };
    if (is_op(k)) return k + 1;
    if (k + 1 < n_ && !any_open(k) && !is(k, Kind::Close) && is_op(k + 1)) return k + 2;
    return k;
  }
  // The index after the `$…` at `i`.
  uint32_t after_dollar(uint32_t i) const {
    if (any_open(i + 1)) return after_repetition(i);
    return i + 1 < n_ && is(i + 1, Kind::Ident) ? i + 2 : i + 1;
  }

  // The fragment specifier (`vis`, `item`, `ty`, ...) that the rule's matcher gives the
  // metavariable `$name` at `i`; empty when there is no matcher to ask or it does not say.
  StrView fragment(uint32_t i) const {
    if (matcher_ == kNone || !is(i + 1, Kind::Ident)) return StrView();
    const StrView name = t_[i + 1].word();
    const uint32_t end = t_[matcher_].partner();
    for (uint32_t k = matcher_ + 1; k + 3 < end + 1; ++k) {
      if (punct(k, '$') && ident(k + 1, name) && punct(k + 2, ':') && is(k + 3, Kind::Ident)) {
        return t_[k + 3].word();
      }
    }
    return StrView();
  }

  // The index after the outer attributes and doc comments from `i`, repetitions of attributes in
  // a macro body (`$(#[$m])*`) among them.
  uint32_t attributes(uint32_t i, uint32_t e) {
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
  // Whether the group that opens at `group` holds outer attributes and doc comments and nothing
  // else: a repetition of attributes (`$(#[$m])*`), not of items that have some.
  bool only_attributes(uint32_t group) const {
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
  uint32_t inner_attributes(uint32_t i, uint32_t e) {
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
  // Sets what the outer attributes in [b, e) stand on.
  void mark(uint32_t b, uint32_t e, Target target) {
    for (uint32_t k = b; k < e; ++k) {
      if (is(k, Kind::Doc) || (punct(k, '#') && open(k + 1, '['))) {
        targets_[k] = target;
        if (!is(k, Kind::Doc)) k = t_[k + 1].partner();
      } else if (any_open(k)) {
        k = t_[k].partner();
      }
    }
  }

  // In a macro body, a repetition among the element's own tokens (not inside a group of it) may
  // stand for anything, its end among it: then the end is not certain. A metavariable is one
  // fragment, which moves no end.
  void record(uint32_t first, uint32_t start, uint32_t last, grammar::Kind kind,
              bool certain = true) {
    for (uint32_t k = start; macro_ && certain && k <= last && k < n_; ++k) {
      if (dollar(k) && any_open(k + 1)) certain = false;
      if (any_open(k)) k = t_[k].partner();
    }
    out_.push_back(Element{first, start, last, kind, certain});
  }

  // --- Token places: nothing but groups of the same kind, and attributes that are tokens.

  void tokens(uint32_t b, uint32_t e, Place place) {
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

  // --- Items and statements.

  void statements(uint32_t b, uint32_t e, Place place) {
    uint32_t k = inner_attributes(b, e);
    while (k < e) {
      const uint32_t start = attributes(k, e);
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

  // Reads the statement or item whose attributes start at `first` and its own tokens at `start`;
  // returns its last token.
  uint32_t statement(uint32_t first, uint32_t start, uint32_t e, Place place) {
    if (dollar(start)) {
      if (any_open(start + 1)) {
        // A repetition of statements or items.
        push(start + 1, place);
        mark(first, start, Target::Tokens);
        return after_repetition(start) - 1;
      }
      const uint32_t next = after_dollar(start);
      if (may_start_item_at(next, e)) {
        // A visibility the matcher declares leaves the item what follows it; anything else may
        // be an item of its own (`$i fn g() {}`).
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
      if (may_start_item_at(next, e) && open_is_visibility(start)) {
        return item_statement(first, start, next, e, place);
      }
      if (holds_statement(start)) {
        push(start, place);
        mark(first, start, Target::Statement);
        return punct(next, ';') ? next : next - 1;
      }
    } else if (place != Place::Items && ident(start, "let")) {
      const uint32_t last = let_statement(start + 1, e);
      mark(first, start, Target::Let);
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
    if (r.end <= start) return start;
    return r.end - 1;
  }

  // Whether an invisible group holds a statement or an item rather than an expression: it starts
  // with an attribute, `let` or an item's word.
  bool holds_statement(uint32_t open) const {
    const uint32_t first = open + 1;
    if (first == t_[open].partner()) return false;
    return punct(first, '#') || ident(first, "let") || may_start_item_at(first, t_[open].partner());
  }

  // Whether an invisible group holds a visibility (`pub`, `pub(crate)`) or nothing, as a `$v:vis`
  // does.
  bool open_is_visibility(uint32_t open) const {
    const uint32_t first = open + 1;
    return first == t_[open].partner() || ident(first, "pub");
  }

  // `visibility`: the `$` at `start`, if any, is a visibility fragment.
  uint32_t item_statement(uint32_t first, uint32_t start, uint32_t at, uint32_t e, Place place,
                          bool visibility = false) {
    (void)place;
    bool certain = true;
    uint32_t last = item(at, e, &certain);
    mark(first, start, Target::Item);
    record(first, start, last, grammar::Kind::Item, certain && (visibility || !dollar(start)));
    return last;
  }

  // The `!` of a macro call whose path starts at `i`, or kNone.
  uint32_t macro_path_end(uint32_t i, uint32_t e) const {
    uint32_t k = i;
    if (path_sep(k)) k += 2;
    for (;;) {
      StrView w = word(k);
      if (w.empty() && dollar(k) && ident(k + 1, "crate")) {
        k += 2;
      } else if (w.empty() ||
                 (syntax::is_keyword(w) && !one_of(w, {"self", "super", "crate", "$crate"}))) {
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

  uint32_t macro_statement(uint32_t first, uint32_t start, uint32_t bang, uint32_t e) {
    const uint32_t args = bang + 1;
    push(args, Place::MacroArguments);
    const uint32_t close = t_[args].partner();
    const bool brace = t_[args].ch == '{';
    if (brace || close + 1 >= e || punct(close + 1, ';')) {
      mark(first, start, Target::MacroCall);
      const uint32_t last = !brace && close + 1 < e ? close + 1 : close;
      record(first, start, brace && punct(close + 1, ';') ? close + 1 : last, grammar::Kind::Item);
      return last;
    }
    Mode m;
    m.statement = true;
    Read r = expression(start, e, m);
    mark(first, start, r.op ? Target::OperatorStatement : Target::Statement);
    if (r.end < e && punct(r.end, ';')) return r.end;
    return r.end > start ? r.end - 1 : start;
  }

  // Whether an item starts at `i`: its first word, contextual keywords read in context.
  bool may_start_item_at(uint32_t i, uint32_t e) const {
    StrView w = word(i);
    if (w.empty()) {
      // `$v fn`, `$v struct`: a visibility fragment.
      return dollar(i) && !any_open(i + 1) && may_start_item_at(after_dollar(i), e);
    }
    if (!syntax::may_start_item(w)) return false;
    if (w == "unsafe" || w == "const" || w == "async") {
      if (open(i + 1, '{')) return false;
      if (w == "async" && (ident(i + 1, "move") || punct(i + 1, '|'))) return false;
      if (w == "const" && (punct(i + 1, '|') || ident(i + 1, "move"))) return false;
      return true;
    }
    if (w == "union") return is(i + 1, Kind::Ident) && !syntax::is_keyword(word(i + 1));
    if (w == "auto") return ident(i + 1, "trait");
    if (w == "default" || w == "safe") return syntax::may_start_item(word(i + 1));
    if (w == "macro_rules") return punct(i + 1, '!');
    if (w == "macro") return is(i + 1, Kind::Ident);
    return true;
  }

  // `let pattern (: type)? (= expression (else block)?)?`, from after `let`: the index of its
  // `;`, or of the end of the group.
  uint32_t let_statement(uint32_t k, uint32_t e) {
    k = pattern(k, e, true);
    if (punct(k, ':') && !path_sep(k)) k = type_until(k + 1, e);
    if (punct(k, '=') && !punct(k + 1, '=')) {
      Read r = expression(k + 1, e, Mode{});
      k = r.end;
      if (ident(k, "else") && open(k + 1, '{')) {
        push(k + 1, Place::Statements);
        k = after(k + 1);
      }
    }
    while (k < e && !punct(k, ';')) {
      if (any_open(k)) {
        push(k, Place::Expression);
        k = t_[k].partner();
      }
      ++k;
    }
    return k;
  }

  // A pattern from `k` up to a `=`, `,`, `;`, `in` or `if` at its level; its groups pushed. With
  // `stop_colon` a lone `:` ends it, with `stop_pipe` a `|` (a closure's parameters, where an
  // or-pattern is in parentheses).
  uint32_t pattern(uint32_t k, uint32_t e, bool stop_colon, bool stop_pipe = false) {
    while (k < e) {
      if (any_open(k)) {
        const bool fields = t_[k].ch == '{' && k > 0 && (is(k - 1, Kind::Ident) || open(k - 1, 0));
        push(k, fields ? Place::StructFields : Place::Pattern);
        k = after(k);
        continue;
      }
      if (path_sep(k)) {
        k += 2;
        continue;
      }
      if (stop_colon && punct(k, ':')) break;
      if (stop_pipe && punct(k, '|')) break;
      if (punct(k, '=') || punct(k, ',') || punct(k, ';') || ident(k, "in") || ident(k, "if"))
        break;
      if (dollar(k)) {
        k = after_dollar(k);
        continue;
      }
      ++k;
    }
    return k;
  }

  // A type from `k` up to a `,`, `;`, `=` or `{`/`}` at its level outside angle brackets; its
  // groups pushed.
  uint32_t type_until(uint32_t k, uint32_t e) {
    int depth = 0;
    while (k < e) {
      if (any_open(k)) {
        if (depth == 0 && t_[k].ch == '{') break;
        push(k, t_[k].ch == '{' ? Place::Statements : Place::Type);
        k = after(k);
        continue;
      }
      if (punct(k, '<')) ++depth;
      if (punct(k, '>') && !(k > 0 && (pair(k - 1, '-', '>') || pair(k - 1, '=', '>')))) {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 &&
          (punct(k, ',') || punct(k, ';') || (punct(k, '=') && !pair(k - 1, '=', '>')))) {
        break;
      }
      ++k;
    }
    return k;
  }

  // The last token of the item whose own tokens (after its attributes and any visibility
  // fragment) start at `j`, its bodies pushed; `*certain` false when the grammar leaves its end
  // open.
  uint32_t item(uint32_t j, uint32_t e, bool* certain) {
    if (dollar(j) && !any_open(j + 1)) j = after_dollar(j);
    if (ident(j, "pub")) {
      ++j;
      if (open(j, '(')) j = after(j);
    }
    StrView w = word(j);
    if (w == "use" || (w == "extern" && ident(j + 1, "crate")))
      return until_semicolon(j, e, certain);
    // `const $Name: T = …;` in a macro body names it by a metavariable.
    const uint32_t name_end = dollar(j + 1) && is(j + 2, Kind::Ident) ? j + 3 : j + 2;
    if (w == "static" ||
        (w == "const" && (is(j + 1, Kind::Ident) || punct(j + 1, '_') || name_end == j + 3) &&
         (punct(name_end, ':') || punct(name_end, '=')))) {
      return value_item(j + 1, e, certain);
    }
    bool external = false;
    for (;;) {
      StrView q = word(j);
      if (one_of(q, {"const", "async", "unsafe", "safe", "default", "auto"})) {
        ++j;
        external = false;
      } else if (q == "extern") {
        ++j;
        if (is(j, Kind::Literal)) ++j;
        external = true;
      } else {
        break;
      }
    }
    w = word(j);
    if (external && open(j, '{')) {
      push(j, Place::Items);
      return t_[j].partner();
    }
    if (w == "fn") return signature(j + 2, e, Place::Statements, Place::Parameters, certain);
    if (w == "impl") return signature(j + 1, e, Place::Items, Place::Type, certain);
    if (w == "trait") return signature(j + 2, e, Place::Items, Place::Type, certain);
    if (w == "type") return signature(j + 2, e, Place::Statements, Place::Type, certain);
    if (w == "struct" || w == "union") {
      return signature(j + 2, e, Place::Fields, Place::TupleFields, certain);
    }
    if (w == "enum") return signature(j + 2, e, Place::Variants, Place::Type, certain);
    if (w == "mod") {
      if (punct(j + 2, ';')) return j + 2;
      if (open(j + 2, '{')) {
        push(j + 2, Place::Items);
        return t_[j + 2].partner();
      }
    }
    if (w == "macro_rules" && punct(j + 1, '!')) {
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
    if (w == "macro" && is(j + 1, Kind::Ident)) {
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
    return until_semicolon(j, e, certain);
  }

  // A `static` or `const` from its name: `name: type (= expression)?;`.
  uint32_t value_item(uint32_t k, uint32_t e, bool* certain) {
    if (ident(k, "mut")) ++k;
    k = dollar(k) ? after_dollar(k) : k + 1;
    if (punct(k, ':')) k = type_until(k + 1, e);
    if (punct(k, '=')) k = expression(k + 1, e, Mode{}).end;
    if (k < e && punct(k, ';')) return k;
    *certain = false;
    return k < e ? k : e - 1;
  }

  uint32_t until_semicolon(uint32_t k, uint32_t e, bool* certain) {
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

  // An item's signature from after its name (generics, parameters, return type, bounds, where
  // clause) and then its body, which holds `body`; the first parenthesis at its level holds
  // `paren`. The last token: the body's closing brace or the `;`.
  uint32_t signature(uint32_t k, uint32_t e, Place body, Place paren, bool* certain) {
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
          push(k, tok.ch == '{' ? Place::Statements : Place::Type);
        }
        k = tok.partner();
        continue;
      }
      if (punct(k, '#') && open(k + 1, '[')) {
        const bool boundary = k > 0 && (punct(k - 1, '<') || punct(k - 1, ','));
        if (depth == 1 && boundary && !where) {
          targets_[k] = Target::GenericParameter;
        } else if (depth == 0 && where && (ident(k - 1, "where") || punct(k - 1, ','))) {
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
          // A metavariable after which an item or the group's end comes stands for the rest of
          // the item (`fn f() $body fn g() {}`): where it ends only the expansion knows.
          const uint32_t next = after_dollar(k);
          if (depth == 0 && !any_open(k + 1) &&
              (next >= e || may_start_item_at(next, e) ||
               (punct(next, '#') && open(next + 1, '[')))) {
            *certain = false;
            return next - 1;
          }
          k = next - 1;
          continue;
        }
        if (tok.ch == ';') {
          if (depth == 0) return k;
          *certain = false;
          return k;
        }
        if (tok.ch == '<') ++depth;
        if (tok.ch == '>' && !(k > 0 && (pair(k - 1, '-', '>') || pair(k - 1, '=', '>')))) {
          if (--depth < 0) depth = 0;
        }
        if (tok.ch == '=' && depth == 0 && body == Place::Statements && paren == Place::Type) {
          // `type A = T;`
          const uint32_t end = type_until(k + 1, e);
          if (end < e && punct(end, ';')) return end;
          *certain = false;
          return end < e ? end : e - 1;
        }
      } else if (ident(k, "where") && depth == 0) {
        where = true;
      }
    }
    *certain = false;
    return e - 1;
  }

  // --- Fields, variants, arms, rules.

  enum class Step : uint8_t { Element, Repetition, End };
  // Reads the attributes of the element of a list that begins at `*k`, setting `*start` after
  // them: End at the end of the group (attributes there stand on nothing: tokens), Repetition
  // for a repetition of elements in a macro body, pushed as `place`, with `*k` moved past it.
  Step element(uint32_t& k, uint32_t e, Place place, uint32_t* start) {
    *start = attributes(k, e);
    if (*start >= e) {
      mark(k, *start, Target::Tokens);
      return Step::End;
    }
    if (dollar(*start) && any_open(*start + 1)) {
      push(*start + 1, place);
      mark(k, *start, Target::Tokens);
      k = after_repetition(*start);
      return Step::Repetition;
    }
    return Step::Element;
  }

  void fields(uint32_t b, uint32_t e, bool named) {
    uint32_t k = b;
    uint32_t start = 0;
    while (k < e) {
      const Step step = element(k, e, named ? Place::Fields : Place::TupleFields, &start);
      if (step == Step::End) return;
      if (step == Step::Repetition) continue;
      mark(k, start, Target::Field);
      uint32_t q = start;
      if (ident(q, "pub")) {
        ++q;
        if (open(q, '(')) q = after(q);
      }
      if (named) {
        while (q < e && !(punct(q, ':') && !path_sep(q)) && !punct(q, ',')) {
          if (any_open(q)) {
            push(q, Place::Type);
            q = t_[q].partner();
          }
          ++q;
        }
        if (punct(q, ':')) ++q;
      }
      uint32_t last = type_until(q, e);
      if (punct(last, '=')) last = expression(last + 1, e, Mode{true, false, false, false}).end;
      const bool comma = last < e && punct(last, ',');
      if (comma || last >= e) record(k, start, comma ? last : e - 1, grammar::Kind::Field);
      k = last + 1;
    }
  }

  void variants(uint32_t b, uint32_t e) {
    uint32_t k = b;
    uint32_t start = 0;
    while (k < e) {
      const Step step = element(k, e, Place::Variants, &start);
      if (step == Step::End) return;
      if (step == Step::Repetition) continue;
      mark(k, start, Target::Variant);
      uint32_t q = start;
      while (q < e && !punct(q, ',') && !punct(q, '=')) {
        if (any_open(q)) {
          push(q, t_[q].ch == '{'   ? Place::Fields
                  : t_[q].ch == '(' ? Place::TupleFields
                                    : Place::Type);
          q = t_[q].partner();
        }
        ++q;
      }
      if (punct(q, '=')) q = expression(q + 1, e, Mode{true, false, false, false}).end;
      const bool comma = q < e && punct(q, ',');
      if (comma || q >= e) record(k, start, comma ? q : e - 1, grammar::Kind::Variant);
      k = q + 1;
    }
  }

  void arms(uint32_t b, uint32_t e) {
    uint32_t k = b;
    uint32_t start = 0;
    while (k < e) {
      const Step step = element(k, e, Place::Arms, &start);
      if (step == Step::End) return;
      if (step == Step::Repetition) continue;
      mark(k, start, Target::Arm);
      uint32_t q = start;
      while (q < e && !pair(q, '=', '>')) {
        if (ident(q, "if")) {
          Mode guard;
          guard.arrow = true;
          q = expression(q + 1, e, guard).end;
          continue;
        }
        if (any_open(q)) {
          const bool fields = t_[q].ch == '{' && q > start && is(q - 1, Kind::Ident);
          push(q, fields ? Place::StructFields : Place::Pattern);
          q = t_[q].partner();
        }
        ++q;
      }
      const uint32_t body = q + 2;
      if (body >= e) return;
      Mode m;
      m.comma = true;
      m.statement = true;
      Read r = expression(body, e, m);
      uint32_t last;
      bool certain = r.end > body;
      if (r.end < e && punct(r.end, ',')) {
        last = r.end;
      } else if (r.end >= e) {
        last = e - 1;
      } else {
        // Stopped after a block-like body, or at what no arm holds.
        certain = certain && r.block_like;
        last = r.end > body ? r.end - 1 : body;
      }
      if (certain) record(k, start, last, grammar::Kind::Arm);
      k = last + 1;
    }
  }

  void rules(uint32_t b, uint32_t e) {
    uint32_t k = b;
    while (k < e && any_open(k)) {
      push(k, Place::Matcher);
      const uint32_t q = after(k);
      if (!pair(q, '=', '>') || q + 2 >= e || !any_open(q + 2)) return;
      // Groups in the transcriber know their rule's matcher; a macro inside has its own.
      const uint32_t outer = matcher_;
      matcher_ = k;
      push(q + 2, Place::Transcriber);
      matcher_ = outer;
      k = after(q + 2);
      if (punct(k, ';')) ++k;
    }
  }

  // --- Lists: parameters, elements, struct fields.

  void list(uint32_t b, uint32_t e, Target target) {
    uint32_t k = b;
    while (k < e) {
      const uint32_t start = attributes(k, e);
      if (start >= e) {
        mark(k, start, Target::Tokens);
        return;
      }
      if (dollar(start) && any_open(start + 1) && !after_dollar_ends(start, e)) {
        mark(k, start, Target::Tokens);
      }
      uint32_t q;
      bool op = false;
      if (target == Target::Parameter) {
        q = pattern(start, e, true);
        if (punct(q, ':')) q = type_until(q + 1, e);
      } else {
        Mode m;
        m.comma = true;
        Read r = expression(start, e, m);
        q = r.end;
        op = r.op;
        if (punct(q, ';')) q = expression(q + 1, e, m).end;
      }
      if (targets_[k] == Target::None || targets_[k] != Target::Tokens) {
        mark(k, start, op ? Target::OperatorElement : target);
      }
      if (q <= start) q = start + 1;
      while (q < e && !punct(q, ',')) {
        if (any_open(q)) {
          push(q, Place::Expression);
          q = t_[q].partner();
        }
        ++q;
      }
      k = q + 1;
    }
  }
  bool after_dollar_ends(uint32_t start, uint32_t e) const {
    const uint32_t next = after_dollar(start);
    return next >= e || punct(next, ',');
  }

  void struct_fields(uint32_t b, uint32_t e) {
    uint32_t k = b;
    uint32_t start = 0;
    while (k < e) {
      const Step step = element(k, e, Place::StructFields, &start);
      if (step == Step::End) return;
      if (step == Step::Repetition) continue;
      mark(k, start, Target::Element);
      uint32_t q = start;
      if (pair(q, '.', '.')) {
        q = expression(q + 2, e, Mode{true, false, false, false}).end;
      } else {
        while (q < e && !punct(q, ',') && !(punct(q, ':') && !path_sep(q))) {
          if (any_open(q)) {
            push(q, Place::Pattern);
            q = t_[q].partner();
          }
          ++q;
        }
        if (punct(q, ':')) q = expression(q + 1, e, Mode{true, false, false, false}).end;
      }
      while (q < e && !punct(q, ',')) {
        if (any_open(q)) {
          push(q, Place::Expression);
          q = t_[q].partner();
        }
        ++q;
      }
      k = q + 1;
    }
  }

  void pattern_group(uint32_t b, uint32_t e) {
    uint32_t k = b;
    while (k < e) {
      const uint32_t start = attributes(k, e);
      mark(k, start, Target::Expression);
      k = pattern(start, e, false);
      if (k < e &&
          (punct(k, ',') || punct(k, '=') || punct(k, ';') || ident(k, "in") || ident(k, "if"))) {
        ++k;
      } else if (k == start) {
        ++k;
      }
    }
  }

  void type_group(uint32_t b, uint32_t e) {
    for (uint32_t k = b; k < e; ++k) {
      if (punct(k, '#') && open(k + 1, '[')) {
        targets_[k] = Target::Expression;
        push(k + 1, Place::Attribute);
        k = t_[k + 1].partner();
      } else if (punct(k, ';') && k + 1 < e) {
        // `[T; N]`: the length is an expression.
        expression(k + 1, e, Mode{});
        return;
      } else if (any_open(k)) {
        push(k, t_[k].ch == '{' ? Place::Statements : Place::Type);
        k = t_[k].partner();
      }
    }
  }

  // --- Expressions.

  bool binary_start(uint32_t k) const {
    if (!is(k, Kind::Punct)) return false;
    switch (t_[k].ch) {
      case '+':
      case '-':
      case '*':
      case '/':
      case '%':
      case '^':
      case '&':
      case '|':
      case '<':
      case '>':
      case '=':
      case '!':
      case '.':
        return true;
      default:
        return false;
    }
  }

  // The index after a path from `k` (`a::b`, `::a`, `a::<T>`, `<T as Tr>::a`, `$crate::a`);
  // groups in generic arguments pushed as types.
  uint32_t path(uint32_t k, uint32_t e) {
    if (punct(k, '<')) k = angles(k, e);
    if (path_sep(k)) k += 2;
    for (;;) {
      if (dollar(k)) {
        k = after_dollar(k);
      } else if (is(k, Kind::Ident)) {
        ++k;
      } else if (open(k, 0)) {
        push(k, Place::Type);
        k = after(k);
      } else {
        return k;
      }
      if (!path_sep(k)) return k;
      k += 2;
      if (punct(k, '<')) {
        k = angles(k, e);
        if (!path_sep(k)) return k;
        k += 2;
      }
    }
  }

  // The index after the angle brackets that open at `k`.
  uint32_t angles(uint32_t k, uint32_t e) {
    int depth = 0;
    for (; k < e; ++k) {
      if (any_open(k)) {
        push(k, t_[k].ch == '{' ? Place::Statements : Place::Type);
        k = t_[k].partner();
        continue;
      }
      if (punct(k, ';')) return k;
      if (punct(k, '<')) ++depth;
      if (punct(k, '>') && !(k > 0 && pair(k - 1, '-', '>'))) {
        if (--depth == 0) return k + 1;
      }
    }
    return k;
  }

  // A type after `as`: its index after. A fn pointer's return type is read in the same loop.
  uint32_t cast_type(uint32_t k, uint32_t e) {
    for (;;) {
      while (punct(k, '&') || punct(k, '*') || is(k, Kind::Lifetime) || ident(k, "mut") ||
             ident(k, "const") || ident(k, "dyn") || ident(k, "impl")) {
        ++k;
      }
      if (any_open(k)) {
        push(k, Place::Type);
        return after(k);
      }
      if (ident(k, "fn") || ident(k, "unsafe") || ident(k, "extern")) {
        while (k < e && !open(k, '(')) ++k;
        if (k < e) {
          push(k, Place::Type);
          k = after(k);
        }
        if (!pair(k, '-', '>')) return k;
        k += 2;
        continue;
      }
      if (punct(k, '!')) return k + 1;
      return path(k, e);
    }
  }

  // Reads an expression from `k`; returns where it stops: the index of its terminator (`;`, a
  // `,` or `=>` its mode stops at, the body of a `no_struct` header) or `e`.
  Read expression(uint32_t k, uint32_t e, Mode mode) {
    // Expressions nest in expressions without a group between (`if if a {} {} {}`, closures of
    // closures): past this depth the rest is passed over to its end, its groups read as
    // expressions of their own, so that no input runs the native stack out.
    if (depth_ >= kMaxDepth) return skim(k, e, mode);
    ++depth_;
    Read r = expression_at(k, e, mode);
    --depth_;
    return r;
  }

  Read skim(uint32_t k, uint32_t e, Mode mode) {
    while (k < e && !punct(k, ';') && !(mode.comma && punct(k, ',')) &&
           !(mode.arrow && pair(k, '=', '>')) && !(mode.no_struct && open(k, '{'))) {
      if (any_open(k)) {
        push(k, Place::Expression);
        k = t_[k].partner();
      }
      ++k;
    }
    Read r;
    r.end = k;
    return r;
  }

  Read expression_at(uint32_t k, uint32_t e, Mode mode) {
    Read r;
    bool expect = true;
    bool first = true;
    while (k < e) {
      if (expect) {
        const uint32_t before = k;
        if (punct(k, '#') && open(k + 1, '[')) {
          targets_[k] = Target::Expression;
          push(k + 1, Place::Attribute);
          k = after(k + 1);
          continue;
        }
        if (is(k, Kind::Doc)) {
          targets_[k] = Target::Expression;
          ++k;
          continue;
        }
        if (punct(k, ';') || (mode.comma && punct(k, ',')) || (mode.arrow && pair(k, '=', '>'))) {
          break;
        }
        if (pair(k, '.', '.')) {
          r.op = true;
          k += punct(k + 2, '=') ? 3 : 2;
          first = false;
          continue;
        }
        if (punct(k, '|') || ident(k, "move") ||
            ((ident(k, "async") || ident(k, "static")) &&
             (punct(k + 1, '|') || ident(k + 1, "move")))) {
          return closure(k, e, mode, r);
        }
        if (punct(k, '-') || punct(k, '!') || punct(k, '*') || punct(k, '&') || ident(k, "box")) {
          ++k;
          if (ident(k, "mut")) ++k;
          if (ident(k, "raw") && (ident(k + 1, "const") || ident(k + 1, "mut"))) k += 2;
          first = false;
          continue;
        }
        if (is(k, Kind::Lifetime) && punct(k + 1, ':')) {
          k += 2;
          continue;
        }
        StrView w = word(k);
        if (w == "if") {
          k = if_chain(k, e);
          set_block(r, first);
          expect = false;
        } else if (w == "match") {
          Mode head;
          head.no_struct = true;
          Read s = expression(k + 1, e, head);
          k = s.end;
          if (open(k, '{')) {
            push(k, Place::Arms);
            k = after(k);
          }
          set_block(r, first);
          expect = false;
        } else if (w == "while" || w == "for") {
          if (w == "for") {
            k = pattern(k + 1, e, false);
            if (ident(k, "in")) ++k;
          } else {
            ++k;
          }
          Mode head;
          head.no_struct = true;
          k = condition(k, e, head);
          if (open(k, '{')) {
            push(k, Place::Statements);
            k = after(k);
          }
          set_block(r, first);
          expect = false;
        } else if ((w == "loop" || w == "unsafe" || w == "const" || w == "try" || w == "async" ||
                    w == "gen") &&
                   (open(k + 1, '{') || (ident(k + 1, "move") && open(k + 2, '{')))) {
          k += ident(k + 1, "move") ? 2 : 1;
          push(k, Place::Statements);
          k = after(k);
          set_block(r, first);
          expect = false;
        } else if (w == "let") {
          k = pattern(k + 1, e, false);
          if (punct(k, '=')) ++k;
          first = false;
          continue;
        } else if (one_of(w, {"return", "break", "continue", "yield", "become", "do"})) {
          ++k;
          if (is(k, Kind::Lifetime)) ++k;
          first = false;
          continue;
        } else if (open(k, '{')) {
          push(k, Place::Statements);
          k = after(k);
          set_block(r, first);
          expect = false;
        } else if (open(k, '(') || open(k, '[')) {
          push(k, Place::Elements);
          k = after(k);
          expect = false;
        } else if (open(k, 0)) {
          push(k, Place::Expression);
          k = after(k);
          expect = false;
        } else if (is(k, Kind::Literal) || is(k, Kind::Lifetime)) {
          ++k;
          expect = false;
        } else if (dollar(k) && any_open(k + 1)) {
          push(k + 1, Place::Transcriber);
          k = after_repetition(k);
          expect = false;
        } else if (is(k, Kind::Ident) || path_sep(k) || punct(k, '<') || dollar(k)) {
          k = path(k, e);
          if (k == before) ++k;
          if (punct(k, '!') && !t_[k].flag && any_open(k + 1)) {
            push(k + 1, Place::MacroArguments);
            k = after(k + 1);
          } else if (open(k, '{') && !mode.no_struct) {
            push(k, Place::StructFields);
            k = after(k);
          }
          expect = false;
        } else {
          ++k;
        }
        if (k == before) ++k;
        first = false;
        continue;
      }
      // After an operand.
      if (punct(k, ';') || (mode.comma && punct(k, ',')) || (mode.arrow && pair(k, '=', '>'))) {
        break;
      }
      if (mode.statement && r.block_like && !punct(k, '.') && !punct(k, '?')) break;
      if (open(k, '{') && mode.no_struct) break;
      if (punct(k, '?')) {
        ++k;
        continue;
      }
      if (punct(k, '.') && !pair(k, '.', '.')) {
        r.block_like = false;
        ++k;
        if (is(k, Kind::Ident) || is(k, Kind::Literal)) ++k;
        if (path_sep(k) && punct(k + 2, '<')) k = angles(k + 2, e);
        continue;
      }
      if (open(k, '(') || open(k, '[')) {
        push(k, t_[k].ch == '(' ? Place::Elements : Place::Expression);
        k = after(k);
        r.block_like = false;
        continue;
      }
      if (ident(k, "as")) {
        r.op = true;
        r.block_like = false;
        k = cast_type(k + 1, e);
        continue;
      }
      if (binary_start(k)) {
        r.op = true;
        r.block_like = false;
        while (is(k, Kind::Punct) && t_[k].flag && binary_start(k + 1)) ++k;
        ++k;
        expect = true;
        continue;
      }
      if (dollar(k)) {
        // A metavariable after an operand: an operator or a tail the rule supplies.
        k = after_dollar(k);
        continue;
      }
      break;
    }
    r.end = k < e ? k : e;
    return r;
  }

  void set_block(Read& r, bool first) {
    if (first) r.block_like = true;
  }

  // A condition of `if` or `while` from `k`, `let` chains among them, up to its body.
  uint32_t condition(uint32_t k, uint32_t e, Mode head) { return expression(k, e, head).end; }

  // `if cond { } else if cond { } else { }` from `if`: the index after it.
  uint32_t if_chain(uint32_t k, uint32_t e) {
    for (;;) {
      Mode head;
      head.no_struct = true;
      k = condition(k + 1, e, head);
      if (!open(k, '{')) return k;
      push(k, Place::Statements);
      k = after(k);
      if (!ident(k, "else")) return k;
      ++k;
      if (ident(k, "if")) continue;
      if (open(k, '{')) {
        push(k, Place::Statements);
        return after(k);
      }
      return k;
    }
  }

  // A closure from `k` (`move`, `async`, `static` or its first `|`): its parameters, then its
  // body, which takes the rest of the expression.
  Read closure(uint32_t k, uint32_t e, Mode mode, Read r) {
    while (ident(k, "move") || ident(k, "async") || ident(k, "static")) ++k;
    if (pair(k, '|', '|')) {
      k += 2;
    } else if (punct(k, '|')) {
      ++k;
      while (k < e && !punct(k, '|')) {
        const uint32_t start = attributes(k, e);
        mark(k, start, Target::Parameter);
        uint32_t q = pattern(start, e, true, true);
        if (punct(q, ':')) {
          ++q;
          int depth = 0;
          while (q < e && !(depth == 0 && (punct(q, ',') || punct(q, '|')))) {
            if (any_open(q)) {
              push(q, Place::Type);
              q = t_[q].partner();
            } else if (punct(q, '<')) {
              ++depth;
            } else if (punct(q, '>') && !pair(q - 1, '-', '>')) {
              --depth;
            }
            ++q;
          }
        }
        if (punct(q, ',')) ++q;
        k = q == k ? q + 1 : q;
      }
      if (punct(k, '|')) ++k;
    }
    if (pair(k, '-', '>')) {
      k += 2;
      while (k < e && !open(k, '{')) {
        if (any_open(k)) {
          push(k, Place::Type);
          k = t_[k].partner();
        }
        ++k;
      }
    }
    const uint32_t body = attributes(k, e);
    mark(k, body, Target::Expression);
    Mode inner = mode;
    inner.statement = false;
    Read b = expression(body, e, inner);
    r.end = b.end;
    r.block_like = false;
    return r;
  }

  const Vec<Token>& t_;
  const uint32_t n_;
  Vec<Place>& places_;
  Vec<Target>& targets_;
  Vec<Element>& out_;
  Vec<Work> work_;
  bool macro_ = false;
  uint32_t matcher_ = kNone;
  static constexpr int kMaxDepth = 128;
  int depth_ = 0;
};

}  // namespace

uint32_t fn_keyword(const Vec<Token>& t, uint32_t start, uint32_t last) {
  uint32_t k = start;
  while (k <= last && !(t[k].kind == syntax::Kind::Ident && t[k].word() == "fn")) {
    if (t[k].kind == syntax::Kind::Open) k = t[k].partner();
    ++k;
  }
  return k;
}

uint32_t const_position(const Vec<Token>& t, uint32_t start, uint32_t fn) {
  auto is_word = [&](uint32_t i, StrView w) {
    return i >= start && i < fn && t[i].kind == syntax::Kind::Ident && t[i].word() == w;
  };
  uint32_t k = fn;
  if (k >= start + 2 && t[k - 1].kind == syntax::Kind::Literal && is_word(k - 2, "extern")) {
    k -= 2;
  } else if (k > start && is_word(k - 1, "extern")) {
    --k;
  }
  if (k > start && is_word(k - 1, "unsafe")) --k;
  if (k > start && is_word(k - 1, "async")) --k;
  return k;
}

uint32_t path_start(const Vec<Token>& t, uint32_t i) {
  auto punct = [&](uint32_t k, char c) { return t[k].kind == syntax::Kind::Punct && t[k].ch == c; };
  auto ident = [&](uint32_t k) { return t[k].kind == syntax::Kind::Ident; };
  uint32_t k = i;
  // `k` is a segment; a `::` before it joins it to what comes before.
  while (k >= 2 && punct(k - 1, ':') && punct(k - 2, ':') && t[k - 2].flag) {
    if (k >= 3 && ident(k - 3)) {
      if (k >= 4 && punct(k - 4, '$') && t[k - 3].word() == "crate") return k - 4;
      k -= 3;
      continue;
    }
    if (k >= 3 && (punct(k - 3, '>') || t[k - 3].kind == syntax::Kind::Close)) return i;
    return k - 2;
  }
  return k;
}

Map::Map(const Vec<Token>& tokens, Place top) : top_(top) {
  places_.reserve(tokens.size());
  targets_.reserve(tokens.size());
  parent_.reserve(tokens.size());
  uint32_t open = kNone;
  for (size_t i = 0; i < tokens.size(); ++i) {
    places_.push_back(Place::Unknown);
    targets_.push_back(Target::None);
    if (tokens[i].kind == syntax::Kind::Close) open = parent_[tokens[i].partner()];
    parent_.push_back(open);
    if (tokens[i].kind == syntax::Kind::Open) open = static_cast<uint32_t>(i);
  }
  Reader(tokens, places_, targets_, elements_).run(top);
  // Sorted by first token (they are recorded group by group): a merge sort, bottom up.
  Vec<Element> spare;
  spare.reserve(elements_.size());
  for (size_t i = 0; i < elements_.size(); ++i) spare.push_back(elements_[i]);
  const size_t n = elements_.size();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t a = lo;
      size_t b = mid;
      for (size_t k = lo; k < hi; ++k) {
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

Place Map::place_of(uint32_t i) const {
  const uint32_t p = parent_[i];
  return p == kNone ? top_ : places_[p];
}

const Element* Map::around(uint32_t hash) const {
  size_t lo = 0;
  size_t hi = elements_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (elements_[mid].first <= hash) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return nullptr;
  const Element& e = elements_[lo - 1];
  return hash < e.start ? &e : nullptr;
}

const Element* Map::element_at(uint32_t hash) const {
  const Element* e = around(hash);
  return e != nullptr && e->certain ? e : nullptr;
}

const Element* Map::item_at(uint32_t hash) const {
  const Element* e = around(hash);
  return e != nullptr && e->kind == grammar::Kind::Item ? e : nullptr;
}

}  // namespace tolvane::grammar
