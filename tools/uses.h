// Finding the uses of the plug-in in lexed source, and reading their selectors as the plug-in
// would.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/token.h"
#include "source/lexer.h"
#include "src/error.h"
#include "src/expr.h"
#include "src/grammar.h"

namespace tolvane::uses {

enum class Kind : uint8_t {
  // `#[tolvane::since(1.34)]` and the other seven selector attributes.
  Selector,
  // `#[tolvane::attr(<selector>, <attributes or const>)]`.
  Attr,
  // `tolvane::cfg!(<selector>)`.
  Cfg,
};

struct Use {
  Kind kind;
  // The plug-in's name for the macro: `since`, `attr`, `cfg`, …, whatever the source calls it.
  std::string name;
  // The first and last token of the invocation, which is what the plug-in's call site covers:
  // the whole `#[…]` (or, inside `cfg_attr`, the attribute itself) or `tolvane::cfg!(…)`.
  Span begin;
  Span end;
  // What the plug-in is called with: the attribute's arguments, or the macro's input.
  TokenStream args;
  // Indices into the file's tokens: of the `#` and of the closing `]` of the attribute, or of
  // the first token of the macro's path and of its closing delimiter.
  uint32_t first = 0;
  uint32_t last = 0;
  // Carried by `cfg_attr(…)` rather than written as an attribute of its own.
  bool in_cfg_attr = false;
  // The name may be another crate's: a glob import of something else competes with the one of
  // the plug-in (or hides it), so only rustc can tell. Such a use is reported, never fixed.
  bool unsure = false;
};

// What a name that a `use` (or `extern crate`) declaration binds stands for.
struct Binding {
  enum class To : uint8_t {
    // The plug-in's crate: `use tolvane as tv;`.
    Crate,
    // One of its macros, `macro` being the plug-in's name for it: `use tolvane::since as s;`.
    Macro,
    // Anything else, which hides a tolvane name of outer scopes: `use other::since;`.
    Other,
  };
  std::string name;
  To to = To::Other;
  std::string macro;
  // Bound by `extern crate`: at the top of a crate's root file that makes the name one of the
  // whole crate, as the crates of its dependencies are.
  bool extern_crate = false;
};

// A region where imports count, as Rust resolves them: the file (a module), the body of an
// inline `mod m { … }` (a module: the imports around it do not reach in) or any other brace
// group, such as a function body or a block (the imports around it do reach in).
struct Scope {
  // The index of the opening brace in the file's tokens; UINT32_MAX for the file itself.
  uint32_t open = UINT32_MAX;
  uint32_t close = UINT32_MAX;
  bool module = true;
  // For an inline module, its name.
  std::string name;
  std::vector<Binding> bindings;
  // `use tolvane::*;`, and a glob import of anything else, which may bring the same names.
  bool tolvane_glob = false;
  bool other_glob = false;
  // `use super::*;`, which brings what the parent module binds.
  bool super_glob = false;
};

// What the package's modules bind to the plug-in, by module path from the crate root: what
// `crate::a::name`, `$crate::a::name`, `self::…` and `super::…` paths reach. Each binding is kept
// once, and found in time logarithmic in their number.
class Exports {
 public:
  // Adds `binding` (to the crate or a macro) as bound in `module`; false when it was there.
  bool add(const std::vector<std::string>& module, const Binding& binding);
  // Adds every binding of `other`; false when none was new.
  bool add_all(const Exports& other);
  // What module `path[0..n)` binds under the name `path[n]`: none, or one or two bindings (a
  // crate and a macro may share a name).
  const std::vector<Binding>* at(const std::vector<std::string>& path, size_t n) const;
  bool empty() const { return bindings_.empty(); }
  // Each module path and what it binds, by module path and name.
  std::vector<std::pair<std::vector<std::string>, Binding>> list() const;
  // The names bound, each once, sorted.
  std::vector<std::string> names() const;

 private:
  // Keyed by the module's segments and the name, each followed by a NUL.
  std::map<std::string, std::vector<Binding>> bindings_;
};

// The names under which a file reaches the plug-in.
struct Names {
  // Names of the crate everywhere in the file: `tolvane` and what the package renamed the
  // dependency to.
  std::vector<std::string> crates{"tolvane"};
  // The scopes that hold imports or are modules, in the order of their opening braces; the
  // first is the file.
  std::vector<Scope> scopes;
  // The file's module path from the crate root (empty for the root file, `a`, `b` for
  // src/a/b.rs); nothing when it is not known.
  std::optional<std::vector<std::string>> module_path = std::vector<std::string>();
  // What the package's modules bind to the plug-in, shared by every file's names: none when
  // nothing is known of the package.
  std::shared_ptr<const Exports> exports;
};

// One name that a `use` declaration binds, or one glob that it imports, as written.
struct UseLeaf {
  // The path's segments before its last one, those of the braces around it included.
  std::vector<std::string_view> prefix;
  // A `::` before the path's first segment: from the crate root or the extern prelude.
  bool global = false;
  // `*`; else the last segment (`self` included) and the name it binds (the one after `as`, or
  // the segment; `_` binds none).
  bool glob = false;
  std::string_view segment;
  std::string_view name;
  // Its tokens [first, last]: from its own first segment (or `::`) inside the innermost braces
  // around it to the name it binds, or its `*`.
  uint32_t first = 0;
  uint32_t last = 0;
};

// A `use` or `extern crate` item, where Rust's grammar (src/grammar.h) has an item: the one
// reading of them that the audit's imports and the fixer's removal of imports share.
struct UseDecl {
  // Its first outer attribute or doc comment (else its first token), its `use` (or `extern`)
  // and its `;`.
  uint32_t first = 0;
  uint32_t use = 0;
  uint32_t semi = 0;
  // Written with a visibility (`pub`, `pub(crate)`, a `$v` fragment): seen from elsewhere.
  bool visible = false;
  // `extern crate name (as local)?;`, one leaf whose segment is the crate's name.
  bool extern_crate = false;
  // For `path::{a, b as c}` whose leaves are plain names (no braces inside, no glob): the index
  // of the opening brace. UINT32_MAX otherwise.
  uint32_t braces = UINT32_MAX;
  // Every leaf, in order; of a tree with what no use tree holds (a `$`), those before it.
  std::vector<UseLeaf> leaves;
  // Whether the whole tree was read.
  bool complete = true;
};

// The file's `use` and `extern crate` items, in order, read from `text` and its tokens where
// `grammar` (the file's, over the same tokens) has an item whose end it makes certain; none in a
// macro call's arguments or a macro's matcher. Nested braces are read without recursion.
std::vector<UseDecl> use_declarations(std::string_view text, const std::vector<lexer::Token>& t,
                                      const grammar::Map& grammar);

// Adds to `exports` what the module scopes of the file (`names` as `add_imports` left it) bind
// to the plug-in's crate and macros, under their module paths.
void add_exports(const Names& names, Exports& exports);

// Adds to `names` what the `use` and `extern crate` declarations of the file bind, each in the
// scope where it is written.
void add_imports(lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& tokens,
                 Names& names);

// Every use at any depth, in source order: attributes whose path is a crate name followed by
// `::<macro>` (optionally after a leading `::`), a macro imported by name where the attribute
// stands, or a path through the package's own re-exports (`crate::__tv::since`,
// `$crate::__tv::since`, `self::…`, `super::…`, `inner::s`), also inside `cfg_attr(…)`, and
// invocations of `cfg!` under those names. Uses whose
// arguments hold a `$` (inside `macro_rules!` bodies) are left out: their tokens are not final.
// Only the tokens of the uses are turned into trees, so memory follows the uses, not the file.
std::vector<Use> find(lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& tokens,
                      const Names& names = Names());

// A module file that a `mod name;` declaration of the file brings in.
struct ModFile {
  // Relative to the directory of the file, below the inline modules around the declaration:
  // the text of `#[path = "…"]`, or for a plain `mod name;` the module's name, to be looked for
  // as `name.rs` and `name/mod.rs`.
  std::string path;
  bool by_attribute = false;
};

// The `mod name;` declarations of the file, `#[path = "…"]` ones included, in source order.
std::vector<ModFile> module_files(lexer::SourceMap& map, uint32_t file,
                                  const std::vector<lexer::Token>& tokens);

// How the plug-in reads a use.
struct Reading {
  // The selector, or the error the plug-in would report (spans at the call site are Span 0).
  Result<Expr> selector;
  // For `attr`: whether it inserts `const`.
  bool inserts_const = false;
};

// Parses a use exactly as its entry point does, up to the point where the selector is evaluated;
// a malformed date's message gives `today` as its example.
Reading read(const Use& use, Date today);

// The part of the arguments that is the selector: for `attr` the arguments up to the first
// top-level comma, for the others all of them (a selector attribute's selector is its name
// followed by these in parentheses, or the bare name when there are none).
TokenStream selector_args(const Use& use);

}  // namespace tolvane::uses
