// The reader behind grammar::Map, shared by the two files that define it (grammar.cpp: items and
// statements; grammar_elements.cpp: fields, variants, arms, lists, patterns, types and
// expressions),
// so that neither is one long unit of the plug-in's build. Only those two include it.
#pragma once

#include "src/grammar.h"

namespace tolvane::grammar::reader {

using syntax::Kind;
using syntax::Word;

inline constexpr uint32_t kNone = static_cast<uint32_t>(-1);

inline bool one_of(Word w, std::initializer_list<Word> words) {
  for (Word k : words) {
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

  void run(Place top);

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

  void read(uint32_t b, uint32_t e, Place place);

  // --- Tokens.

  bool is(uint32_t i, Kind k) const { return i < n_ && t_[i].kind == k; }
  bool punct(uint32_t i, char c) const;
  // `a` joint with `b` after it, as in `->` and `=>`.
  bool pair(uint32_t i, char a, char b) const;
  bool path_sep(uint32_t i) const { return pair(i, ':', ':'); }
  bool open(uint32_t i, char c) const;
  bool any_open(uint32_t i) const { return is(i, Kind::Open); }
  // Which of the grammar's words the token at `i` is; None past the end and for no identifier.
  Word key(uint32_t i) const { return i < n_ ? t_[i].key : Word::None; }
  // Whether the token at `i` is the identifier `w`, a word other than None.
  bool ident(uint32_t i, Word w) const { return i < n_ && t_[i].key == w; }
  uint32_t after(uint32_t open) const { return t_[open].partner() + 1; }

  void push(uint32_t open, Place p);
  // Pushes every group in [b, e) as `p`.
  void push_all(uint32_t b, uint32_t e, Place p);

  // A `$` of a macro body: a metavariable `$x`, `$crate`, or a repetition `$(...) sep? op`.
  bool dollar(uint32_t i) const { return macro_ && punct(i, '$'); }
  // The index after the repetition whose `$` is at `i`.
  uint32_t after_repetition(uint32_t i) const;
  // The index after the `$…` at `i`.
  uint32_t after_dollar(uint32_t i) const;

  // The index after the outer attributes and doc comments from `i`, repetitions of attributes in
  // a macro body (`$(#[$m])*`) among them.
  uint32_t attributes(uint32_t i, uint32_t e);
  // Whether the group that opens at `group` holds outer attributes and doc comments and nothing
  // else: a repetition of attributes (`$(#[$m])*`), not of items that have some.
  bool only_attributes(uint32_t group) const;
  // The fragment specifier (`vis`, `item`, `ty`, ...) that the rule's matcher gives the
  // metavariable `$name` at `i`; empty when there is no matcher to ask or it does not say.
  StrView fragment(uint32_t i) const;
  uint32_t inner_attributes(uint32_t i, uint32_t e);
  // Sets what the outer attributes in [b, e) stand on.
  void mark(uint32_t b, uint32_t e, Target target);

  // In a macro body, a repetition among the element's own tokens (not inside a group of it) may
  // stand for anything, its end among it: then the end is not certain. A metavariable is one
  // fragment, which moves no end.
  void record(uint32_t first, uint32_t start, uint32_t last, grammar::Kind kind,
              bool certain = true);

  // --- Token places: nothing but groups of the same kind, and attributes that are tokens.

  void tokens(uint32_t b, uint32_t e, Place place);

  // --- Items and statements.

  void statements(uint32_t b, uint32_t e, Place place);

  // Reads the statement or item whose attributes start at `first` and its own tokens at `start`;
  // returns its last token.
  uint32_t statement(uint32_t first, uint32_t start, uint32_t e, Place place);

  // Whether an invisible group holds a statement or an item rather than an expression: it starts
  // with an attribute, `let` or an item's word.
  bool holds_statement(uint32_t open) const;

  // Whether an invisible group holds a visibility (`pub`, `pub(crate)`) or nothing, as a `$v:vis`
  // does.
  bool open_is_visibility(uint32_t open) const;

  // `visibility`: the `$` at `start`, if any, is a visibility fragment.
  uint32_t item_statement(uint32_t first, uint32_t start, uint32_t at, uint32_t e, Place place,
                          bool visibility = false);

  // The `!` of a macro call whose path starts at `i`, or kNone.
  uint32_t macro_path_end(uint32_t i, uint32_t e) const;

  uint32_t macro_statement(uint32_t first, uint32_t start, uint32_t bang, uint32_t e);

  // Whether an item starts at `i`: its first word, contextual keywords read in context.
  bool may_start_item_at(uint32_t i, uint32_t e) const;

  // `let pattern (: type)? (= expression (else block)?)?`, from after `let`: the index of its
  // `;`, or of the end of the group.
  uint32_t let_statement(uint32_t k, uint32_t e);

  // A pattern from `k` up to a `=`, `,`, `;`, `in` or `if` at its level; its groups pushed. With
  // `stop_colon` a lone `:` ends it, with `stop_pipe` a `|` (a closure's parameters, where an
  // or-pattern is in parentheses).
  uint32_t pattern(uint32_t k, uint32_t e, bool stop_colon, bool stop_pipe = false);

  // A type from `k` up to a `,`, `;`, `=` or `{`/`}` at its level outside angle brackets; its
  // groups pushed.
  uint32_t type_until(uint32_t k, uint32_t e);

  // The last token of the item whose own tokens (after its attributes and any visibility
  // fragment) start at `j`, its bodies pushed; `*certain` false when the grammar leaves its end
  // open.
  uint32_t item(uint32_t j, uint32_t e, bool* certain);

  // A `static` or `const` from its name: `name: type (= expression)?;`.
  uint32_t value_item(uint32_t k, uint32_t e, bool* certain);

  uint32_t until_semicolon(uint32_t k, uint32_t e, bool* certain);

  // An item's signature from after its name (generics, parameters, return type, bounds, where
  // clause) and then its body, which holds `body`; the first parenthesis at its level holds
  // `paren`. The last token: the body's closing brace or the `;`.
  uint32_t signature(uint32_t k, uint32_t e, Place body, Place paren, bool* certain);

  // --- Fields, variants, arms, rules.

  enum class Step : uint8_t { Element, Repetition, End };
  // Reads the attributes of the element of a list that begins at `*k`, setting `*start` after
  // them: End at the end of the group (attributes there stand on nothing: tokens), Repetition
  // for a repetition of elements in a macro body, pushed as `place`, with `*k` moved past it.
  Step element(uint32_t& k, uint32_t e, Place place, uint32_t* start);

  void fields(uint32_t b, uint32_t e, bool named);

  void variants(uint32_t b, uint32_t e);

  void arms(uint32_t b, uint32_t e);

  void rules(uint32_t b, uint32_t e);

  // --- Lists: parameters, elements, struct fields.

  void list(uint32_t b, uint32_t e, Target target);
  bool after_dollar_ends(uint32_t start, uint32_t e) const;

  void struct_fields(uint32_t b, uint32_t e);

  void pattern_group(uint32_t b, uint32_t e);

  void type_group(uint32_t b, uint32_t e);

  // --- Expressions.

  bool binary_start(uint32_t k) const;

  // The index after a path from `k` (`a::b`, `::a`, `a::<T>`, `<T as Tr>::a`, `$crate::a`);
  // groups in generic arguments pushed as types.
  uint32_t path(uint32_t k, uint32_t e);

  // The index after the angle brackets that open at `k`.
  uint32_t angles(uint32_t k, uint32_t e);

  // A type after `as`: its index after. A fn pointer's return type is read in the same loop.
  uint32_t cast_type(uint32_t k, uint32_t e);

  // Reads an expression from `k`; returns where it stops: the index of its terminator (`;`, a
  // `,` or `=>` its mode stops at, the body of a `no_struct` header) or `e`.
  Read expression(uint32_t k, uint32_t e, Mode mode);

  Read skim(uint32_t k, uint32_t e, Mode mode);

  Read expression_at(uint32_t k, uint32_t e, Mode mode);

  void set_block(Read& r, bool first);

  // A condition of `if` or `while` from `k`, `let` chains among them, up to its body.
  uint32_t condition(uint32_t k, uint32_t e, Mode head) { return expression(k, e, head).end; }

  // `if cond { } else if cond { } else { }` from `if`: the index after it.
  uint32_t if_chain(uint32_t k, uint32_t e);

  // A closure from `k` (`move`, `async`, `static` or its first `|`): its parameters, then its
  // body, which takes the rest of the expression.
  Read closure(uint32_t k, uint32_t e, Mode mode, Read r);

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

}  // namespace tolvane::grammar::reader
