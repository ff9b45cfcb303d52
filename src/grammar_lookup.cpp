// The questions only the tools ask of the grammar's map: an attribute's element, and where a
// function's `const` goes. Not one of the plug-in's sources: the plug-in asks none of them, and
// what it does not use it need not compile.
#include "src/grammar.h"

namespace tolvane::grammar {

using syntax::Word;

uint32_t fn_keyword(const Vec<Token>& t, uint32_t start, uint32_t last) {
  uint32_t k = start;
  while (k <= last && t[k].key != Word::Fn) {
    if (t[k].kind == syntax::Kind::Open) k = t[k].partner();
    ++k;
  }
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

uint32_t const_position(const Vec<Token>& t, uint32_t start, uint32_t fn) {
  auto is_word = [&](uint32_t i, Word w) { return i >= start && i < fn && t[i].key == w; };
  uint32_t k = fn;
  if (k >= start + 2 && t[k - 1].kind == syntax::Kind::Literal && is_word(k - 2, Word::Extern)) {
    k -= 2;
  } else if (k > start && is_word(k - 1, Word::Extern)) {
    --k;
  }
  if (k > start && is_word(k - 1, Word::Unsafe)) --k;
  if (k > start && is_word(k - 1, Word::Async)) --k;
  return k;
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
