/*
 * Evaluates a selector for one compiler version and prints the verdict. The selector text is
 * registered as a file named `<selector>`, then lexed and parsed; an error from either step goes
 * to `report`, which turns its range into lines and columns of that text. Only a well-formed
 * selector gets as far as the version, so a malformed one is reported without looking for a
 * compiler. Failures return 2 and leave `out` untouched.
 */
#include "tools/eval.h"

#include <ostream>

#include "source/lexer.h"
#include "src/expand.h"
#include "src/version.h"
#include "src/version_text.h"
#include "tools/diagnostic.h"
#include "tools/toolchain.h"

namespace tolvane::eval {

namespace {

// The error as rustc shows it, over the selector text; the call site is the whole selector.
void report(const lexer::SourceMap& map, uint32_t file, const Error& e, std::ostream& err) {
  const lexer::SourceFile& f = map.file(file);
  diagnostic::Diagnostic d;
  d.level = diagnostic::Level::Error;
  d.message = std::string(e.msg);
  d.path = f.name;
  const lexer::Location* b = map.find(e.begin);
  const lexer::Location* end = map.find(e.end);
  if (b != nullptr) {
    d.line = b->line;
    d.column = b->column;
  } else {
    d.line = 1;
    d.column = 1;
  }
  if (end != nullptr) {
    d.end_line = end->end_line;
    d.end_column = end->end_column;
  } else {
    d.end_line = uint32_t(f.line_starts.size());
    d.end_column = uint32_t(map.line_text(file, d.end_line).size()) + 1;
  }
  // An empty or backward range would underline nothing, so it becomes one column wide: 1:1 to 1:1
  // turns into 1:1 to 1:2.
  if (d.end_line < d.line || (d.end_line == d.line && d.end_column <= d.column)) {
    d.end_line = d.line;
    d.end_column = d.column + 1;
  }
  const std::string_view line = map.line_text(file, d.line);
  // Byte offset of the error within its line: the file offset less the line's own start. A token
  // at byte 29 on a line starting at byte 20 gives 9. This relies on `line_text` returning a view
  // into the file's text.
  const size_t at = b != nullptr ? b->begin - size_t(line.data() - map.file(file).text.data()) : 0;
  diagnostic::add_source(
      d, [&](uint32_t l) { return map.line_text(file, l); }, at);
  err << diagnostic::render(d);
}

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
  lexer::SourceMap map;
  uint32_t file = map.add_file("<selector>", options.selector);
  Result<TokenStream> tokens = lexer::lex(map, file);
  if (!tokens.ok()) {
    report(map, file, tokens.error(), err);
    return 2;
  }
  Result<Expr> e = expand::read_cfg_input(tokens.take(), time::Today::fixed(options.today));
  if (!e.ok()) {
    report(map, file, e.error(), err);
    return 2;
  }

  std::string text = options.rustc_version;
  std::optional<Date> nightly_date;
  if (text.empty()) {
    toolchain::Compiler c = toolchain::find();
    if (!c.error.empty()) {
      err << "error: " << c.error
          << "; name the compiler with --rustc-version 'rustc 1.85.0 (4d91de4e4 2025-02-17)'\n";
      return 2;
    }
    text = c.version_text;
    nightly_date = c.nightly_date;
  }
  // Comes after the toolchain lookup so that a date given by the caller replaces the one found
  // there.
  if (!options.nightly_date.empty()) {
    nightly_date = std::optional<Date>(version::parse_iso_date(StrView(options.nightly_date)));
    if (!nightly_date) {
      err << "error: cannot read the nightly date `" << options.nightly_date
          << "`; expected YYYY-MM-DD\n";
      return 2;
    }
  }
  std::optional<Version> v(
      version::parse_rustc_version(StrView(text), Optional<Date>(nightly_date)));
  if (!v) {
    err << "error: cannot read the compiler version from `" << text
        << "`; expected what `rustc --version` prints, like `rustc 1.85.0 (4d91de4e4 "
           "2025-02-17)`\n";
    return 2;
  }
  out << (e.value().eval(*v) ? "true" : "false") << "\n";
  return 0;
}

}  // namespace tolvane::eval
