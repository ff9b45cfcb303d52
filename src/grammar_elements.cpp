/*
 * Reads the inner parts of Rust source, that is patterns, types, expressions and the contents of
 * field, variant, arm and argument lists, by walking a token array by index. Most readers take a
 * half-open index range and return where they stopped, and the caller tests that token to decide
 * what comes next. Groups met on the way are handed to push with a Place that says how to read
 * their contents, and the walk jumps to the closing partner. The list readers also mark what
 * attributes stand on and pass element bounds to record. Nested expressions go through expression,
 * which counts depth_ around expression_at.
 */
#include "src/grammar_reader.h"

namespace tolvane::grammar::reader {

// Chains three readers, each starting from where the one before stopped. For `a: u8 = 1;` pattern
// stops at the `:`, type_until at the `=` and expression at the `;`. The type and the initializer
// may both be missing.
uint32_t Reader::let_statement(uint32_t k, uint32_t e) {
  k = pattern(k, e, true);
  if (punct(k, ':') && !path_sep(k)) k = type_until(k + 1, e);
  if (punct(k, '=') && !punct(k + 1, '=')) {
    Read r = expression(k + 1, e, Mode{});
    k = r.end;
    // expression has no rule for a bare `else` after an operand and stops on it, so the block of a
    // `let ... else { }` is picked up here.
    if (ident(k, Word::Else) && open(k + 1, '{')) {
      push(k + 1, Place::Statements);
      k = after(k + 1);
    }
  }
  // Whatever is left before the `;` is passed over with its groups still pushed. Without a `;` the
  // result is e.
  while (k < e && !punct(k, ';')) {
    if (any_open(k)) {
      push(k, Place::Expression);
      k = t_[k].partner();
    }
    ++k;
  }
  return k;
}

// A flat scan, not a parse: tokens are stepped over until one that ends a pattern. Groups are
// jumped whole, so a comma inside `(a, b)` does not count.
uint32_t Reader::pattern(uint32_t k, uint32_t e, bool stop_colon, bool stop_pipe) {
  while (k < e) {
    if (any_open(k)) {
      const bool fields = t_[k].ch == '{' && k > 0 && (is(k - 1, Kind::Ident) || open(k - 1, 0));
      push(k, fields ? Place::StructFields : Place::Pattern);
      k = after(k);
      continue;
    }
    // Tested ahead of the lone colon, or `a::B` would end at its first `:` when stop_colon is set.
    if (path_sep(k)) {
      k += 2;
      continue;
    }
    if (stop_colon && punct(k, ':')) break;
    if (stop_pipe && punct(k, '|')) break;
    if (punct(k, '=') || punct(k, ',') || punct(k, ';') || ident(k, Word::In) || ident(k, Word::If))
      break;
    if (dollar(k)) {
      k = after_dollar(k);
      continue;
    }
    ++k;
  }
  return k;
}

uint32_t Reader::type_until(uint32_t k, uint32_t e) {
  // Counts open angle brackets. In `Map<K, V>, x` the first comma stands at depth 1 and is passed;
  // the second, back at depth 0, ends the type.
  int depth = 0;
  while (k < e) {
    if (any_open(k)) {
      // At depth 0 a `{` is the body after the type. Inside angle brackets it is a const argument,
      // as in `A<{ N + 1 }>`, and is read as a block.
      if (depth == 0 && t_[k].ch == '{') break;
      push(k, t_[k].ch == '{' ? Place::Statements : Place::Type);
      k = after(k);
      continue;
    }
    if (punct(k, '<')) ++depth;
    // The `>` of an arrow closes nothing. Taken as a bracket, it would end `fn(A) -> B` before its
    // return type.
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

// k moves only past a repetition. For an element it stays on the first attribute, so that the
// caller can mark [k, start) and record the element together with its attributes.
Reader::Step Reader::element(uint32_t& k, uint32_t e, Place place, uint32_t* start) {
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

// For `pub a: u8, b: u16`, eight tokens, the first field is recorded as tokens 0 to 4 with its
// comma, and the second as 5 to 7, ended by e.
void Reader::fields(uint32_t b, uint32_t e, bool named) {
  uint32_t k = b;
  uint32_t start = 0;
  while (k < e) {
    const Step step = element(k, e, named ? Place::Fields : Place::TupleFields, &start);
    if (step == Step::End) return;
    if (step == Step::Repetition) continue;
    mark(k, start, Target::Field);
    uint32_t q = start;
    if (ident(q, Word::Pub)) {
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
    // When the type or default value stopped at anything else, the field's end is unclear and
    // nothing is recorded; reading resumes after that token.
    if (comma || last >= e) record(k, start, comma ? last : e - 1, grammar::Kind::Field);
    k = last + 1;
  }
}

void Reader::variants(uint32_t b, uint32_t e) {
  uint32_t k = b;
  uint32_t start = 0;
  while (k < e) {
    const Step step = element(k, e, Place::Variants, &start);
    if (step == Step::End) return;
    if (step == Step::Repetition) continue;
    mark(k, start, Target::Variant);
    uint32_t q = start;
    // Payload groups are jumped, so a comma inside `B(u8, u8)` does not end the variant, and a `=`
    // found here starts its discriminant.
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

void Reader::arms(uint32_t b, uint32_t e) {
  uint32_t k = b;
  uint32_t start = 0;
  while (k < e) {
    const Step step = element(k, e, Place::Arms, &start);
    if (step == Step::End) return;
    if (step == Step::Repetition) continue;
    mark(k, start, Target::Arm);
    uint32_t q = start;
    while (q < e && !pair(q, '=', '>')) {
      // Read as an expression so that the guard's groups are not pushed as patterns. The arrow
      // mode makes it stop at the `=>` this loop looks for.
      if (ident(q, Word::If)) {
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
    // Lets a block-like body end its arm without a comma. In `A => {} B => 1` the body starts at
    // token 3 and the read ends at 5, so the first arm is recorded as 0 to 4 and the next begins
    // at 5.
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
      // Never less than body, so that k moves on even when no body was read.
      last = r.end > body ? r.end - 1 : body;
    }
    if (certain) record(k, start, last, grammar::Kind::Arm);
    k = last + 1;
  }
}

void Reader::rules(uint32_t b, uint32_t e) {
  uint32_t k = b;
  // A rule is `group => group` with an optional `;`. The first one that does not fit ends the
  // reading, since the start of the next is then unknown.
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

void Reader::list(uint32_t b, uint32_t e, Target target) {
  uint32_t k = b;
  while (k < e) {
    const uint32_t start = attributes(k, e);
    if (start >= e) {
      mark(k, start, Target::Tokens);
      return;
    }
    // A `$(...)` that reaches a comma or the end is an element in itself. With other tokens behind
    // it, its attributes are marked as tokens, and the test of targets_ below keeps that mark.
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
      // Taken from the first expression alone: attributes before `a + b` get OperatorElement,
      // while an operator in the length of `[a; n + 1]` changes nothing.
      op = r.op;
      if (punct(q, ';')) q = expression(q + 1, e, m).end;
    }
    if (targets_[k] == Target::None || targets_[k] != Target::Tokens) {
      mark(k, start, op ? Target::OperatorElement : target);
    }
    // Keeps the loop moving when the reader stopped on the element's first token.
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

bool Reader::after_dollar_ends(uint32_t start, uint32_t e) const {
  const uint32_t next = after_dollar(start);
  return next >= e || punct(next, ',');
}

void Reader::struct_fields(uint32_t b, uint32_t e) {
  uint32_t k = b;
  uint32_t start = 0;
  while (k < e) {
    const Step step = element(k, e, Place::StructFields, &start);
    if (step == Step::End) return;
    if (step == Step::Repetition) continue;
    mark(k, start, Target::Element);
    uint32_t q = start;
    // In a literal, `..base` has an expression after the dots. The bare `..` that closes a pattern
    // has nothing there, and expression returns e at once.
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
    // Struct patterns arrive here too, and their field patterns are read as expressions, which can
    // stop early. In `x: ref y, z` expression ends after `ref`, and this loop carries q over `y`
    // to the comma.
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

void Reader::pattern_group(uint32_t b, uint32_t e) {
  uint32_t k = b;
  while (k < e) {
    const uint32_t start = attributes(k, e);
    mark(k, start, Target::Expression);
    k = pattern(start, e, false);
    // pattern stops on these tokens without consuming them, so they are stepped over and the scan
    // goes on. In `1..=5` it stops at the `=`, token 3, and resumes at the `5`.
    if (k < e && (punct(k, ',') || punct(k, '=') || punct(k, ';') || ident(k, Word::In) ||
                  ident(k, Word::If))) {
      ++k;
    } else if (k == start) {
      ++k;
    }
  }
}

// Angle brackets need no counting here: the whole group is a type, and nested groups are pushed at
// whatever angle depth they stand.
void Reader::type_group(uint32_t b, uint32_t e) {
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

// The `.` is here for ranges. expression_at takes a field or method dot before it asks, so the one
// that gets this far is the first of `..`.
bool Reader::binary_start(uint32_t k) const {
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

// Generic arguments are taken only after `::` or at the very start. In `a < b` the path therefore
// ends after `a`, and the `<` is left to be read as an operator.
uint32_t Reader::path(uint32_t k, uint32_t e) {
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

uint32_t Reader::angles(uint32_t k, uint32_t e) {
  int depth = 0;
  for (; k < e; ++k) {
    if (any_open(k)) {
      push(k, t_[k].ch == '{' ? Place::Statements : Place::Type);
      k = t_[k].partner();
      continue;
    }
    // Outside a group no `;` belongs between angle brackets, so the `<` was not closed; stopping
    // here leaves the terminator to the caller.
    if (punct(k, ';')) return k;
    if (punct(k, '<')) ++depth;
    if (punct(k, '>') && !(k > 0 && pair(k - 1, '-', '>'))) {
      if (--depth == 0) return k + 1;
    }
  }
  return k;
}

uint32_t Reader::cast_type(uint32_t k, uint32_t e) {
  for (;;) {
    while (punct(k, '&') || punct(k, '*') || is(k, Kind::Lifetime) || ident(k, Word::Mut) ||
           ident(k, Word::Const) || ident(k, Word::Dyn) || ident(k, Word::Impl)) {
      ++k;
    }
    if (any_open(k)) {
      push(k, Place::Type);
      return after(k);
    }
    if (ident(k, Word::Fn) || ident(k, Word::Unsafe) || ident(k, Word::Extern)) {
      while (k < e && !open(k, '(')) ++k;
      if (k < e) {
        push(k, Place::Type);
        k = after(k);
      }
      // With an arrow the loop starts over on the return type: `fn(A) -> fn(B) -> C` takes three
      // rounds and no recursion.
      if (!pair(k, '-', '>')) return k;
      k += 2;
      continue;
    }
    if (punct(k, '!')) return k + 1;
    return path(k, e);
  }
}

Read Reader::expression(uint32_t k, uint32_t e, Mode mode) {
  // Expressions nest in expressions without a group between (`if if a {} {} {}`, closures of
  // closures): past this depth the rest is passed over to its end, its groups read as
  // expressions of their own, so that no input runs the native stack out.
  if (depth_ >= kMaxDepth) return skim(k, e, mode);
  // The limit is tested before this increment, so up to 128 expressions can be open at once and
  // the next goes to skim. The count must drop again on the way out, or later siblings would be
  // skimmed too.
  ++depth_;
  Read r = expression_at(k, e, mode);
  --depth_;
  return r;
}

// Honours the same comma, arrow and no_struct stops as expression_at, so that a caller such as
// if_chain still finds its body. op and block_like stay false.
Read Reader::skim(uint32_t k, uint32_t e, Mode mode) {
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

// Alternates between two states: expect is true while an operand is wanted and false once one was
// read. first stays true over attributes, doc comments and labels, so `'a: loop {}` still counts
// as block-like, while `-{}` does not.
Read Reader::expression_at(uint32_t k, uint32_t e, Mode mode) {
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
      // Terminators count here as well because an operand may be missing, as after `return` or in
      // `a..`.
      if (punct(k, ';') || (mode.comma && punct(k, ',')) || (mode.arrow && pair(k, '=', '>'))) {
        break;
      }
      if (pair(k, '.', '.')) {
        r.op = true;
        k += punct(k + 2, '=') ? 3 : 2;
        first = false;
        continue;
      }
      // Where an operand is wanted, `|` opens a closure and is no binary operator. `async move {
      // }` also goes this way: closure finds no `|` and reads the block as its body, so the result
      // is not block-like.
      if (punct(k, '|') || ident(k, Word::Move) ||
          ((ident(k, Word::Async) || ident(k, Word::Static)) &&
           (punct(k + 1, '|') || ident(k + 1, Word::Move)))) {
        return closure(k, e, mode, r);
      }
      if (punct(k, '-') || punct(k, '!') || punct(k, '*') || punct(k, '&') || ident(k, Word::Box)) {
        ++k;
        if (ident(k, Word::Mut)) ++k;
        // `raw` may be an ordinary name, so it is skipped only with `const` or `mut` after it.
        if (ident(k, Word::Raw) && (ident(k + 1, Word::Const) || ident(k + 1, Word::Mut))) k += 2;
        first = false;
        continue;
      }
      if (is(k, Kind::Lifetime) && punct(k + 1, ':')) {
        k += 2;
        continue;
      }
      Word w = key(k);
      if (w == Word::If) {
        k = if_chain(k, e);
        set_block(r, first);
        expect = false;
      } else if (w == Word::Match) {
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
      } else if (w == Word::While || w == Word::For) {
        if (w == Word::For) {
          k = pattern(k + 1, e, false);
          if (ident(k, Word::In)) ++k;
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
      } else if ((w == Word::Loop || w == Word::Unsafe || w == Word::Const || w == Word::Try ||
                  w == Word::Async || w == Word::Gen) &&
                 (open(k + 1, '{') || (ident(k + 1, Word::Move) && open(k + 2, '{')))) {
        k += ident(k + 1, Word::Move) ? 2 : 1;
        push(k, Place::Statements);
        k = after(k);
        set_block(r, first);
        expect = false;
      } else if (w == Word::Let) {
        // Only the pattern and the `=` are consumed. The scrutinee is then read as the next
        // operand, so in `let A = x && let B = y` the `&&` leads back here for the second `let`.
        k = pattern(k + 1, e, false);
        if (punct(k, '=')) ++k;
        first = false;
        continue;
      } else if (one_of(w, {Word::Return, Word::Break, Word::Continue, Word::Yield, Word::Become,
                            Word::Do})) {
        // The value is optional, so an operand is still expected; a terminator next ends the
        // expression.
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
    // As a statement or arm body, `{} - 1` ends after the block, but `match x {}.a + b` goes on:
    // the dot clears block_like, so the `+` is read as an operator.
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
    if (ident(k, Word::As)) {
      r.op = true;
      r.block_like = false;
      k = cast_type(k + 1, e);
      continue;
    }
    if (binary_start(k)) {
      r.op = true;
      r.block_like = false;
      while (is(k, Kind::Punct) && t_[k].flag && binary_start(k + 1)) ++k;
      // The joint characters of one operator were passed just above, so `<<=` counts as a single
      // operator before the next operand.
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
  // Steps of two or three tokens can carry k past e; clamping lets callers compare the end with e.
  r.end = k < e ? k : e;
  return r;
}

void Reader::set_block(Read& r, bool first) {
  // A block further on, as in `a + {}`, must not make the whole expression block-like.
  if (first) r.block_like = true;
}

uint32_t Reader::if_chain(uint32_t k, uint32_t e) {
  for (;;) {
    Mode head;
    head.no_struct = true;
    k = condition(k + 1, e, head);
    if (!open(k, '{')) return k;
    push(k, Place::Statements);
    k = after(k);
    if (!ident(k, Word::Else)) return k;
    ++k;
    // k is on `if` again, as on entry, so a long `else if` chain loops and adds no native stack
    // depth.
    if (ident(k, Word::If)) continue;
    if (open(k, '{')) {
      push(k, Place::Statements);
      return after(k);
    }
    return k;
  }
}

Read Reader::closure(uint32_t k, uint32_t e, Mode mode, Read r) {
  while (ident(k, Word::Move) || ident(k, Word::Async) || ident(k, Word::Static)) ++k;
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
        // type_until does not stop at `|`, which closes the parameters here, so the type is
        // scanned with a bracket count of its own.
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
  // The body ends where the surrounding expression would, so the other stops are kept. Without
  // statement, a block body may be followed by an operator, as in `|x| { x } + 1`.
  Mode inner = mode;
  inner.statement = false;
  Read b = expression(body, e, inner);
  r.end = b.end;
  // op keeps its value from before the closure: in the list element `|x| x + 1` the `+` belongs to
  // the body, and op stays false.
  r.block_like = false;
  return r;
}

}  // namespace tolvane::grammar::reader
