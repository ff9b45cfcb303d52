/*
 * Lexes the workspace's files and turns their uses of the plug-in into findings. `each_file` has
 * `read_source` fill a `Source` for a file, then `owned_file` runs `check_file` once for each
 * package that compiles it and merges the results. `check_file` reads each use's selector, warns
 * of impossible dates and asks `constancy` whether the answer varies over the package's compilers.
 * Spans are looked up in the `SourceMap` that the file was lexed with, so the map travels with the
 * tokens.
 */
#include "tools/judge.h"

#include <algorithm>
#include <new>
#include <optional>
#include <sstream>
#include <tuple>

#include "base/base_ostream.h"
#include "src/iter.h"
#include "src/time.h"
#include "tools/file.h"
#include "tools/train.h"

namespace tolvane::judge {

namespace fs = std::filesystem;

using report::Finding;

namespace {

// The source text from the first to the last tree of `stream`, each run of whitespace shown as
// one space, so that a selector reads on one line.
std::string source_text(const lexer::SourceMap& map, const TokenStream& stream) {
  // Cuts one stretch of the file, so comments between the trees stay in. The result is empty when
  // there are no trees, when either end has no location or when the ends lie in different files.
  std::vector<TokenTree> trees(stream.trees());
  if (trees.empty()) return {};
  const lexer::Location* first = map.find(trees.front().span());
  const lexer::Location* last = map.find(trees.back().span());
  if (first == nullptr || last == nullptr || first->file != last->file) return {};
  lexer::Location whole = *first;
  whole.end = last->end;
  std::string out;
  bool space = false;
  for (char c : map.text(whole)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    // A run of whitespace is written only once another character follows it: a line break and four
    // spaces between two trees become one space, and a trailing run would be dropped.
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Only the `Selector` kind shows its name: `since` with the argument `1.60` reads `since(1.60)`,
// and one without arguments is the bare name. The other kinds show their selector arguments alone.
std::string selector_text(const lexer::SourceMap& map, const uses::Use& use) {
  std::string args = source_text(map, uses::selector_args(use));
  if (use.kind != uses::Kind::Selector) return args;
  if (use.args.is_empty()) return use.name;
  return use.name + "(" + args + ")";
}

std::string consequence(const uses::Use& use, bool always, bool inserts_const) {
  switch (use.kind) {
    case uses::Kind::Selector:
      return always ? "the gate can go" : "the item is never compiled";
    case uses::Kind::Attr:
      if (inserts_const)
        return always ? "the function is always `const`" : "the function is never `const`";
      return always ? "the attributes always apply" : "the attributes never apply";
    case uses::Kind::Cfg:
      return always ? "`tolvane::cfg!` is always `true`" : "`tolvane::cfg!` is always `false`";
  }
  return {};
}

// The nightlies that can build the package: those of its minimum version on, which the release
// train dates.
std::string nightlies(const workspace::Package& package) {
  if (package.minimum.minor == 0) return "nightlies of any date";
  std::ostringstream out;
  out << "nightlies from "
      << date::to_string(time::date_of_day(train::nightly_dates(package.minimum.minor).first))
      << " on";
  return out.str();
}

// A date in a selector that no calendar has, such as 2025-02-30: the plug-in accepts it and
// orders it between the real days around it.
struct NoSuchDate {
  Date date;
  TokenStream tokens;
  Span begin;
  Span end;
};

// Every `year-month-day` at any depth of `args` that reads as a date but is no calendar day.
std::vector<NoSuchDate> no_such_dates(const TokenStream& args) {
  // Groups wait on a work list rather than in recursive calls, so deep nesting does not use up the
  // call stack. The last group added is read first, so dates may come out of source order;
  // `check_file` sorts its findings afterwards.
  std::vector<NoSuchDate> out;
  std::vector<TokenStream> work{args};
  while (!work.empty()) {
    // Copied out before `pop_back` destroys the stream; the loop below also pushes to `work`,
    // which may move its elements.
    std::vector<TokenTree> t(work.back().trees());
    work.pop_back();
    for (size_t i = 0; i < t.size(); ++i) {
      // Queued before the length test below, so that a group among the last four trees is searched
      // too.
      if (const Group* g = t[i].group()) work.push_back(g->stream());
      if (i + 4 >= t.size() || !t[i].literal() || !t[i + 1].is_punct('-') || !t[i + 2].literal() ||
          !t[i + 3].is_punct('-') || !t[i + 4].literal()) {
        continue;
      }
      TokenStream tokens;
      for (size_t k = i; k < i + 5; ++k) tokens.push(t[k]);
      Cursor iter(tokens);
      Optional<Date> d = date::try_parse(iter);
      if (!d || date::is_real(*d)) continue;
      out.push_back(NoSuchDate{*d, std::move(tokens), t[i].span(), t[i + 4].span()});
      // With the loop's own step this lands just after the date: one found at 0 to 4 resumes at 5.
      i += 4;
    }
  }
  return out;
}

}  // namespace

// A selector that does not read yields at most one `malformed` finding and no verdict. One that
// reads may yield date warnings and then, if its verdict is constant, one more finding.
std::vector<Finding> check_file(lexer::SourceMap& map, uint32_t file,
                                const std::vector<lexer::Token>& tokens, const std::string& path,
                                const workspace::Package& package, Date today,
                                const imports::Names& names, std::vector<Constant>* constants,
                                std::vector<std::pair<size_t, size_t>>* selectors) {
  std::vector<Finding> out;
  std::string supported = workspace::supported_range(package);
  // Places the finding at `begin` ..= `end`, with the source lines it covers.
  auto place = [&](Finding f, Span begin, Span end) {
    const lexer::Location* b = map.find(begin);
    const lexer::Location* e = map.find(end);
    if (b == nullptr || e == nullptr) return;
    diagnostic::Diagnostic& d = f.diagnostic;
    d.path = path;
    d.line = b->line;
    d.column = b->column;
    d.end_line = e->end_line;
    d.end_column = e->end_column;
    // An end that comes before the start, by line and then column, is replaced by the end of the
    // starting span, so the marked range does not run backwards.
    if (std::tie(d.end_line, d.end_column) < std::tie(d.line, d.column)) {
      d.end_line = b->end_line;
      d.end_column = b->end_column;
    }
    const std::string_view line = map.line_text(b->file, d.line);
    // The last argument is the start's byte offset within its line: with the line starting at byte
    // 120 of the file and the finding at byte 124, it is 4.
    diagnostic::add_source(
        d, [&](uint32_t l) { return map.line_text(b->file, l); },
        b->begin - size_t(line.data() - map.file(b->file).text.data()));
    out.push_back(std::move(f));
  };
  for (const uses::Use& use : uses::find(map, file, tokens, names)) {
    if (selectors != nullptr) {
      // Recorded before the selector is read, so a malformed one counts as well; a use without
      // selector trees adds nothing.
      std::vector<TokenTree> words(uses::selector_args(use).trees());
      const lexer::Location* b = words.empty() ? nullptr : map.find(words.front().span());
      const lexer::Location* e = words.empty() ? nullptr : map.find(words.back().span());
      if (b != nullptr && e != nullptr) selectors->emplace_back(b->begin, e->end);
    }
    uses::Reading reading = uses::read(use, today);
    Finding f;
    f.selector = selector_text(map, use);
    Span begin = use.begin;
    Span end = use.end;
    if (!reading.selector.ok()) {
      // Another crate's attribute of that name is no fault of the plug-in's.
      if (use.unsure) continue;
      const Error& e = reading.selector.error();
      // `call_site` stands for an end without a place of its own, which then stays at the use's.
      // The ends are tested apart, so one may come from the error and the other from the use.
      if (e.begin != Span::call_site()) begin = e.begin;
      if (e.end != Span::call_site()) end = e.end;
      f.kind = "malformed";
      f.diagnostic.message = std::string(e.msg);
      f.diagnostic.level = diagnostic::Level::Error;
      place(std::move(f), begin, end);
      continue;
    }
    // Date warnings do not depend on the verdict: a selector that varies between compilers still
    // gets them.
    for (const NoSuchDate& d : no_such_dates(uses::selector_args(use))) {
      Finding w;
      w.selector = f.selector;
      w.kind = "no-such-date";
      w.diagnostic.message = "`" + source_text(map, d.tokens) +
                             "` is no calendar date; `since` and `before` " + "take it as " +
                             std::string(date::to_string(date::next_day(d.date))) +
                             ", the first day after it, and no nightly carries it";
      w.diagnostic.level = diagnostic::Level::Warning;
      place(std::move(w), d.begin, d.end);
    }
    constancy::Verdict v = constancy::decide(reading.selector.value(), package.minimum);
    if (v == constancy::Verdict::Varies) continue;
    bool always = v == constancy::Verdict::AlwaysTrue;
    // A use whose name may belong to another crate is reported below, yet kept out of `constants`,
    // so callers that act on that list do not get it.
    if (constants != nullptr && !use.unsure) {
      constants->push_back(Constant{use, always, reading.inserts_const});
    }
    f.kind = always ? "always-true" : "always-false";
    f.diagnostic.message = "`" + f.selector + "` is " + (always ? "true" : "false") +
                           " on every compiler the package supports (" + supported + "); " +
                           consequence(use, always, reading.inserts_const);
    if (use.unsure) {
      f.diagnostic.message +=
          ", if the name is tolvane's here: a glob import of another crate may bring it too, so "
          "--fix leaves it";
    }
    f.diagnostic.level = diagnostic::Level::Warning;
    f.diagnostic.notes.push_back("supported are all compilers from 1." +
                                 std::to_string(package.minimum.minor) + "." +
                                 std::to_string(package.minimum.patch) +
                                 " on: stable, beta, dev builds and " + nightlies(package));
    place(std::move(f), begin, end);
  }
  std::stable_sort(out.begin(), out.end(), [](const Finding& x, const Finding& y) {
    return std::tie(x.diagnostic.line, x.diagnostic.column) <
           std::tie(y.diagnostic.line, y.diagnostic.column);
  });
  return out;
}

// The first package's results are the base; each later one narrows `constants` and `selectors` to
// what it agrees with, and may add findings of other kinds. Constant findings are settled at the
// end, from the narrowed `constants`. With no owner, everything stays empty.
Judged owned_file(lexer::SourceMap& map, uint32_t id, const std::vector<lexer::Token>& tokens,
                  const fs::path& file, const std::string& path,
                  const std::vector<size_t>& owned_by,
                  const std::vector<workspace::Member>& members, Date today) {
  std::vector<Finding> found;
  std::vector<Constant> constants;
  std::vector<std::pair<size_t, size_t>> selectors;
  for (size_t k = 0; k < owned_by.size(); ++k) {
    const workspace::Member& m = members[owned_by[k]];
    imports::Names names = workspace::names_in(m, file, map, id, tokens);
    std::vector<Constant> these;
    std::vector<std::pair<size_t, size_t>> words;
    std::vector<Finding> theirs =
        check_file(map, id, tokens, path, m.package, today, names, &these, &words);
    if (k == 0) {
      found = std::move(theirs);
      constants = std::move(these);
      selectors = std::move(words);
      continue;
    }
    // A selector's words are none only where every package reads them as one.
    std::sort(words.begin(), words.end());
    // `binary_search` relies on the sort above; `selectors` itself keeps the order the first
    // package gave it.
    selectors.erase(std::remove_if(selectors.begin(), selectors.end(),
                                   [&](const std::pair<size_t, size_t>& w) {
                                     return !std::binary_search(words.begin(), words.end(), w);
                                   }),
                    selectors.end());
    // A constant survives only if this package has one with the same `use.first` and the same
    // answer. `since(1.50)` is always true for a minimum of 1.60 but varies for 1.40, so packages
    // with those two minimums leave none.
    constants.erase(std::remove_if(constants.begin(), constants.end(),
                                   [&](const Constant& c) {
                                     for (const Constant& t : these) {
                                       if (t.use.first == c.use.first && t.always == c.always)
                                         return false;
                                     }
                                     return true;
                                   }),
                    constants.end());
    for (Finding& f : theirs) {
      bool known = false;
      for (const Finding& g : found) {
        known = known || (g.diagnostic.line == f.diagnostic.line &&
                          g.diagnostic.column == f.diagnostic.column && g.kind == f.kind);
      }
      // The constant kinds are not added: one that counts must hold for the first package too,
      // whose findings are the base.
      if (!known && f.kind != "always-true" && f.kind != "always-false") {
        found.push_back(std::move(f));
      }
    }
  }
  if (owned_by.size() > 1) {
    // What is constant for one package but not for another is no finding.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const Finding& f) {
                                 if (f.kind != "always-true" && f.kind != "always-false")
                                   return false;
                                 for (const Constant& c : constants) {
                                   // A finding holds no link to its use, so the two are matched by
                                   // line and column; constant findings are placed at `use.begin`.
                                   const lexer::Location* at = map.find(c.use.begin);
                                   if (at != nullptr && at->line == f.diagnostic.line &&
                                       at->column == f.diagnostic.column)
                                     return false;
                                 }
                                 return true;
                               }),
                found.end());
    // Findings added from later packages went to the end, so the order is restored here.
    std::stable_sort(found.begin(), found.end(), [](const Finding& x, const Finding& y) {
      return std::tie(x.diagnostic.line, x.diagnostic.column) <
             std::tie(y.diagnostic.line, y.diagnostic.column);
    });
    for (Finding& f : found) {
      if (f.kind == "always-true" || f.kind == "always-false") {
        f.diagnostic.notes.push_back(std::to_string(owned_by.size()) +
                                     " packages compile this file; it is constant for each");
      }
    }
  }
  return Judged{std::move(found), std::move(constants), std::move(selectors)};
}

// Fills `source` step by step: when lexing fails, its text and map are already set but its tokens
// are not, so rely on it only after true.
bool read_source(const fs::path& file, const std::string& path, lexer::Edition edition,
                 Source& source, std::vector<Finding>& findings) {
  std::string why;
  std::optional<std::string> read = file::read_regular(file, &why);
  if (!read) {
    findings.push_back(report::unreadable(path, why));
    return false;
  }
  source.text = std::move(*read);
  lexer::SourceMap& map = source.map;
  const uint32_t id = source.id = map.add_file(path, source.text);
  Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, id, edition);
  if (!tokens.ok()) {
    const lexer::Location* at = map.find(tokens.error().begin);
    if (at == nullptr) {
      findings.push_back(report::unreadable(path, std::string(tokens.error().msg)));
    } else {
      const std::string_view line = map.line_text(id, at->line);
      findings.push_back(report::unreadable(
          path, std::string(tokens.error().msg), at->line, at->column,
          diagnostic::window(at->line, line,
                             at->begin - size_t(line.data() - map.file(id).text.data()),
                             at->column)));
    }
    return false;
  }
  source.tokens = tokens.take();
  return true;
}

size_t each_file(
    const workspace::Workspace& ws, Date today, std::vector<Finding>& findings,
    const std::function<void(const fs::path& file, const std::vector<size_t>& owned_by,
                             const std::string& path, const Source& source, Judged judged)>& then) {
  for (const auto& [dir, why] : ws.unlisted) findings.push_back(report::unreadable(dir, why));
  size_t checked = 0;
  for (const auto& [file, owned_by] : ws.owners) {
    std::string path = workspace::shown_path(file, ws.root);
    try {
      Source source;
      // The file is lexed once, in the edition of its first owner, and those tokens serve all
      // owners; `owned_by` must therefore hold at least one index.
      if (!read_source(file, path, ws.members[owned_by.front()].edition, source, findings)) {
        continue;
      }
      // Counted before judging, so a file that runs out of memory while it is judged is in the
      // total as well.
      ++checked;
      Judged judged =
          owned_file(source.map, source.id, source.tokens, file, path, owned_by, ws.members, today);
      // Copied, not moved: `then` gets `judged` whole, its findings included.
      findings.insert(findings.end(), judged.findings.begin(), judged.findings.end());
      if (then && !judged.constants.empty()) then(file, owned_by, path, source, std::move(judged));
    } catch (const std::bad_alloc&) {
      // `source` and `judged` are destroyed before this handler runs, which frees their memory for
      // the new entry; the loop then goes on with the next file.
      findings.push_back(report::unreadable(path, "out of memory"));
    }
  }
  return checked;
}

}  // namespace tolvane::judge
