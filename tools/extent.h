// Where the code an attribute stands on begins and ends, in a lexed file's compact tokens: the
// grammar's answers (src/grammar.h) for the file, which the plug-in's `gated` reads the same way.
// Only what the grammar makes certain is given.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "source/lexer.h"
#include "src/grammar.h"

namespace tolvane::extent {

using grammar::Element;
using grammar::Kind;
using grammar::Place;

// The flat view of a file's tokens, one for one: identifiers' words point into `text`.
Vec<syntax::Token> view(std::string_view text, const std::vector<lexer::Token>& tokens);

class Map {
 public:
  // Reads the whole file; `text` is the text the tokens were lexed from.
  Map(std::string_view text, const std::vector<lexer::Token>& tokens);
  // The element whose outer attributes include the one whose `#` is token `hash`, when its
  // extent is certain; else null.
  const Element* element_at(uint32_t hash) const { return map_.element_at(hash); }
  // The place of the group that directly holds token `i`.
  Place place_of(uint32_t i) const { return map_.place_of(i); }
  // The Open token of the group that directly holds token `i`; UINT32_MAX at the top.
  uint32_t group_of(uint32_t i) const { return map_.parent_of(i); }
  const Vec<Element>& elements() const { return map_.elements(); }
  const grammar::Map& grammar() const { return map_; }
  // The flat view the answers index, one token for each of the file's.
  const Vec<syntax::Token>& tokens() const { return view_; }

 private:
  Vec<syntax::Token> view_;
  grammar::Map map_;
};

}  // namespace tolvane::extent
