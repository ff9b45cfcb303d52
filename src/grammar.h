// Rust's grammar, read once over a flat token view (src/syntax.h): what every group holds, what
// every outer attribute stands on, and where the items, statements, fields, variants and match
// arms end where the grammar makes that certain. The plug-in's `gated` and the tools' audit and
// fixer ask it; nothing else reads Rust syntax.
//
// One pass over the tokens, linear in their number whatever they hold: the groups are walked
// with an explicit stack, and each token is read a bounded number of times.
#pragma once

#include <cstdint>

#include "src/syntax.h"

namespace tolvane::grammar {

using syntax::Token;

// What a group's contents are.
enum class Place : uint8_t {
  Unknown,
  // A file, a module, an impl, trait or extern block: items.
  Items,
  // A block of code: statements, items among them.
  Statements,
  // The braces of a struct, union or struct-like variant.
  Fields,
  // The parentheses of a tuple struct or tuple-like variant.
  TupleFields,
  // The braces of an enum.
  Variants,
  // The braces of a `match`.
  Arms,
  // The body of `macro_rules!`: its rules.
  Rules,
  // The pattern side of a rule, and every group inside it: tokens to match, not code.
  Matcher,
  // The expansion side of a rule: code with `$` in it.
  Transcriber,
  // A macro call's arguments: tokens whose meaning only that macro knows.
  MacroArguments,
  // An attribute's brackets.
  Attribute,
  // A fn's or closure's parameters.
  Parameters,
  // Elements: of a tuple, an array, a call's arguments.
  Elements,
  // A struct expression's fields.
  StructFields,
  // A pattern's groups, a struct pattern's fields among them.
  Pattern,
  // A type's groups.
  Type,
  // One expression: an index, an invisible group in an operand's place.
  Expression,
};

// What an outer attribute stands on.
enum class Target : uint8_t {
  // Not the start of an outer attribute, or in a group the reader did not read.
  None,
  // An item of a module, block, impl or trait.
  Item,
  // A macro call in an item's or statement's place, where a lint attribute is unused.
  MacroCall,
  // A `let` statement.
  Let,
  // An expression statement, or a tail expression, that rustc's `cfg` removes whole.
  Statement,
  // A named or tuple field.
  Field,
  Variant,
  Arm,
  // A fn or closure parameter.
  Parameter,
  GenericParameter,
  // An element of a tuple, an array or a call's arguments, a struct expression's field, a
  // struct pattern's field.
  Element,
  // An assignment, binary, cast or range expression as a statement: rustc puts the attribute
  // on its first operand.
  OperatorStatement,
  // The same as an element.
  OperatorElement,
  // An expression that is no element or statement: a closure's body, an operand.
  Expression,
  // A `where` predicate.
  WherePredicate,
  // Tokens: in a macro call's arguments, a matcher, or where a `$` leaves the place unknown.
  Tokens,
};

enum class Kind : uint8_t { Item, Let, Field, Variant, Arm };

// Tokens [first, last] of one element: `first` is its first outer attribute or doc comment,
// `start` the token after them; `last` includes a field's, variant's or arm's comma.
struct Element {
  uint32_t first = 0;
  uint32_t start = 0;
  uint32_t last = 0;
  Kind kind = Kind::Item;
  // Whether the grammar makes `last` certain; an item whose end is not is recorded all the same,
  // ending where its reading stopped.
  bool certain = true;
};

// The index of the `fn` of the function item whose own tokens (after its attributes) are
// [start, last], at the item's level; `last + 1` when there is none.
uint32_t fn_keyword(const Vec<Token>& tokens, uint32_t start, uint32_t last);

// Where `const` goes to make the function whose `fn` is at `fn` const: in front of the
// qualifiers that directly precede it (`async`, `unsafe`, `extern` and its ABI), never before
// `start`.
uint32_t const_position(const Vec<Token>& tokens, uint32_t start, uint32_t fn);

// The first token of the path (`a::b::c`, `::a::b`, `$crate::a::b`) that the identifier at `i`
// ends: the first segment, the leading `::` of a path from the crate root or the extern prelude,
// or the `$` of `$crate`; `i` itself when it starts its path, and when a part other than
// identifiers stands before it (generic arguments, a qualified self type: `<T>::a`).
uint32_t path_start(const Vec<Token>& tokens, uint32_t i);

class Map {
 public:
  // Reads the tokens as the contents of `top`: a file (Items) or a gated item (Items too).
  explicit Map(const Vec<Token>& tokens, Place top = Place::Items);
  // For the `#` of an outer attribute (or an outer doc comment), what it stands on.
  Target target(uint32_t hash) const { return targets_[hash]; }
  // The place of the contents of the group that opens at `open`.
  Place place_of_group(uint32_t open) const { return places_[open]; }
  // The place of the group that directly holds token `i`, in constant time.
  Place place_of(uint32_t i) const;
  // The Open token of the group that directly holds token `i` (for a Close, of the group around
  // its own); UINT32_MAX at the top.
  uint32_t parent_of(uint32_t i) const { return parent_[i]; }
  // The element whose outer attributes include the one that starts at `hash`, when its extent is
  // certain; else null.
  const Element* element_at(uint32_t hash) const;
  // The item whose outer attributes include the one at `hash`, its end certain or not.
  const Element* item_at(uint32_t hash) const;
  // The elements, by their first token.
  const Vec<Element>& elements() const { return elements_; }

 private:
  // The element whose outer attributes include the one at `hash`.
  const Element* around(uint32_t hash) const;

  Place top_;
  Vec<Place> places_;
  Vec<Target> targets_;
  // For each token, the Open token of the group that directly holds it; kTop for none.
  Vec<uint32_t> parent_;
  Vec<Element> elements_;
};

}  // namespace tolvane::grammar
