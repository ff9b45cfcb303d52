// The test and tool rendering of streams (`dump`, base/token_stream.h). Not one of the plug-in's
// sources: the plug-in never renders a stream, and what it does not use it need not compile.
#include "base/token_stream.h"
#include "base/utf8.h"

namespace tolvane {

namespace {

// Renders iteratively: a work list of pending trees and closing delimiters.
void dump_into(String& out, const TokenStream& stream, bool spans) {
  struct Item {
    Optional<TokenTree> tree;
    const char* close = nullptr;
    Span close_span;
  };
  Vec<Item> work;
  auto push_stream = [&work](const TokenStream& s) {
    Vec<TokenTree> trees = s.trees();
    for (size_t i = trees.size(); i > 0; --i) work.push_back(Item{trees[i - 1], nullptr, {}});
  };
  push_stream(stream);
  bool need_space = false;
  while (!work.empty()) {
    Item item = tolvane::move(work.back());
    work.pop_back();
    if (item.close != nullptr) {
      out += item.close;
      if (spans) out += "@" + decimal(item.close_span.id);
      need_space = true;
      continue;
    }
    const TokenTree& t = *item.tree;
    if (need_space) out += ' ';
    need_space = true;
    String suffix = spans ? "@" + decimal(t.span().id) : String();
    switch (t.kind()) {
      case TokenTree::Kind::Ident:
        out += t.ident()->to_string();
        out += suffix;
        break;
      case TokenTree::Kind::Literal:
        out += t.literal()->to_string();
        out += suffix;
        break;
      case TokenTree::Kind::Punct:
        utf8::append(out, t.punct()->as_char());
        out += suffix;
        if (t.punct()->spacing() == Spacing::Joint) need_space = false;
        break;
      case TokenTree::Kind::Group: {
        static const char* const kOpen[] = {"(", "{", "[", "\xC2\xAB"};
        static const char* const kClose[] = {")", "}", "]", "\xC2\xBB"};
        auto d = static_cast<int>(t.group()->delimiter());
        out += kOpen[d];
        need_space = false;
        work.push_back(Item{kNone, kClose[d], t.span()});
        push_stream(t.group()->stream());
        break;
      }
    }
  }
}

}  // namespace

String dump(const TokenStream& stream, bool spans) {
  String out;
  dump_into(out, stream, spans);
  return out;
}

}  // namespace tolvane
