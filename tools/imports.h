// The imports of a file as Rust resolves them: what its `use` and `extern crate` declarations
// bind in each scope, what the package's modules re-export of the plug-in, and what a name or a
// path means at a place of the file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/lexer.h"
#include "src/grammar.h"

namespace tolvane::imports {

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

  // Whether the package's modules are known to bind anything to the plug-in.
  bool has_exports() const { return exports && !exports->empty(); }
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

// Whether `name` is the name of one of the plug-in's macros (src/lib.h lists them).
bool is_macro_name(std::string_view name);

// What a name means at one place of the file: the scopes around it, innermost last.
struct Lookup {
  const Names& names;
  std::vector<uint32_t> chain;

  struct Found {
    Binding::To to = Binding::To::Other;
    std::string macro;
    bool unsure = false;
  };

  // The meaning of `name` as Rust finds it: the innermost scope that binds it by name, or
  // else imports the plug-in's macros by glob; outward through blocks, not out of a module.
  // A glob import of anything else on the way makes a tolvane meaning unsure.
  std::optional<Found> find(std::string_view name, bool as_macro) const;
  // Whether `name` is the plug-in's crate here.
  bool is_crate(std::string_view name) const;
  // The module the current place is in, from the crate root; nothing when the file's is unknown.
  std::optional<std::vector<std::string>> module_path() const;
  // The plug-in's macro that the package's re-exports make of `path`, a path from the crate
  // root: a re-exported crate followed by the macro's name, or a re-exported macro.
  std::optional<std::string> exported(const std::vector<std::string>& path) const;
};

// The scopes around each token of a file, kept while its tokens are walked in order.
class ScopeWalk {
 public:
  ScopeWalk(const Names& names, const std::vector<lexer::Token>& t);
  // Call for every token, in order, before looking up a name at it.
  void at(size_t i);
  const Lookup& lookup() const { return lookup_; }

 private:
  Lookup lookup_;
  const std::vector<lexer::Token>& tokens_;
  std::vector<size_t> closes_;
  size_t next_ = 1;
};

// A path as written: its segments, and how it starts.
struct Path {
  enum class Start : uint8_t { Relative, Global, DollarCrate };
  Start start = Start::Relative;
  std::vector<std::string> segments;
};

// The plug-in's macro that a path names.
struct Match {
  std::string macro;
  // For the uses: the index just after the path.
  size_t end;
  // The name may be another crate's: a glob import of something else competes with the
  // plug-in's, or hides it.
  bool unsure;
};

// The plug-in's macro that `path` names where `lookup` stands: a crate name and the macro's
// name (optionally after a leading `::`), an imported macro's name alone, or a path that the
// package's own re-exports lead to the plug-in (`crate::`, `$crate::`, `self::`, `super::`, or
// a module of the current one).
std::optional<Match> resolve(const Path& path, const Lookup& lookup);

}  // namespace tolvane::imports
