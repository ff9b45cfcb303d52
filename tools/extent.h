// Where the code an attribute stands on begins and ends, read from Rust's grammar: items,
// statements, fields, variants and match arms, in the file's compact tokens. Only what the grammar
// makes certain is given; an unknown shape, or a `$` of a macro body where the extent would
// depend on it, gives nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "source/lexer.h"

namespace tolvane::extent {

// What a group's contents are, as far as they are known.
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
};

enum class Kind : uint8_t { Item, Let, Field, Variant, Arm };

// Tokens [first, last] of one element: `first` is its first outer attribute or doc comment,
// `start` the token after them; `last` includes a field's, variant's or arm's comma.
struct Element {
  uint32_t first = 0;
  uint32_t start = 0;
  uint32_t last = 0;
  Kind kind = Kind::Item;
};

class Map {
 public:
  // Reads the whole file; `text` is the text the tokens were lexed from. Walks the groups with
  // an explicit stack, so deep nesting costs no stack.
  Map(std::string_view text, const std::vector<lexer::Token>& tokens);
  // The element whose outer attributes include the one whose `#` is token `hash`, when its
  // extent is certain; else null.
  const Element* element_at(uint32_t hash) const;
  // The place of the group that directly holds token `i`.
  Place place_of(uint32_t i) const;
  const std::vector<Element>& elements() const { return elements_; }

 private:
  std::vector<Element> elements_;
  // For each Open token, the place of its group's contents.
  std::vector<Place> places_;
  const std::vector<lexer::Token>& tokens_;
};

}  // namespace tolvane::extent
