#include "tools/fix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace tolvane::fix {

namespace fs = std::filesystem;

namespace {

using lexer::Token;

// Offsets of the lexer's normalised text (no byte-order mark, CRLF as LF) in the original bytes.
class Offsets {
 public:
  explicit Offsets(std::string_view original) {
    if (original.substr(0, 3) == "\xEF\xBB\xBF") {
      bom_ = 3;
      original.remove_prefix(3);
    }
    size_t norm = 0;
    for (size_t i = 0; i < original.size(); ++i) {
      if (original[i] == '\r' && i + 1 < original.size() && original[i + 1] == '\n') {
        crlf_.push_back(norm);
        continue;
      }
      ++norm;
    }
  }
  // A position just before normalised byte `q`: a CR that the lexer dropped before the LF at `q`
  // stays after it.
  size_t original(size_t q) const {
    return bom_ + q + size_t(std::lower_bound(crlf_.begin(), crlf_.end(), q) - crlf_.begin());
  }
  // Whether the LF at normalised byte `q` ends a CRLF.
  bool crlf_at(size_t q) const { return std::binary_search(crlf_.begin(), crlf_.end(), q); }

 private:
  size_t bom_ = 0;
  // The normalised offsets of the LFs that were CRLFs.
  std::vector<size_t> crlf_;
};

bool is_punct(const std::vector<Token>& t, size_t i, char c) {
  return i < t.size() && t[i].kind == Token::Punct && t[i].ch == c;
}

std::string_view text_of(std::string_view s, const Token& t) {
  return s.substr(t.begin, t.end - t.begin);
}

bool is_ident(std::string_view s, const std::vector<Token>& t, size_t i, std::string_view text) {
  return i < t.size() && t[i].kind == Token::Ident && text_of(s, t[i]) == text;
}

// The index just after the outer attributes and doc comments that start at `i`.
size_t skip_attributes(const std::vector<Token>& t, size_t i) {
  while (i < t.size()) {
    if (t[i].kind == Token::Doc && !t[i].flag) {
      ++i;
    } else if (is_punct(t, i, '#') && i + 1 < t.size() && t[i + 1].kind == Token::Open &&
               t[i + 1].ch == '[') {
      i = t[i + 1].partner + 1;
    } else {
      break;
    }
  }
  return i;
}

// The first of the outer attributes and doc comments that end just before `i`.
size_t attributes_before(const std::vector<Token>& t, size_t i) {
  while (i > 0) {
    const Token& prev = t[i - 1];
    if (prev.kind == Token::Doc && !prev.flag) {
      --i;
    } else if (prev.kind == Token::Close && prev.ch == ']' && prev.partner > 0 &&
               is_punct(t, prev.partner - 1, '#')) {
      i = prev.partner - 1;
    } else {
      break;
    }
  }
  return i;
}

// The last token of the item whose own tokens start at `i`: its `;`, or the brace group that
// ends a function, type, trait, impl, module, extern block or macro invocation. Nothing when
// the enclosing group or the file ends first.
std::optional<size_t> item_end(std::string_view s, const std::vector<Token>& t, size_t i) {
  static constexpr std::string_view kBraced[] = {"fn",    "struct", "enum", "union",
                                                 "trait", "impl",   "mod",  "extern"};
  static constexpr std::string_view kSemicolon[] = {"const", "static", "type", "use", "let"};
  bool braced = false;
  bool decided = false;
  for (size_t k = i; k < t.size(); ++k) {
    const Token& tok = t[k];
    if (tok.kind == Token::Close) return std::nullopt;
    if (!decided && tok.kind == Token::Ident) {
      std::string_view word = text_of(s, tok);
      bool const_fn =
          word == "const" && (is_ident(s, t, k + 1, "fn") || is_ident(s, t, k + 1, "unsafe") ||
                              is_ident(s, t, k + 1, "async") || is_ident(s, t, k + 1, "extern"));
      for (std::string_view w : kSemicolon) {
        if (word == w && !const_fn) decided = true;
      }
      for (std::string_view w : kBraced) {
        if (word == w) decided = braced = true;
      }
    }
    if (!decided && is_punct(t, k, '!')) decided = braced = true;
    if (is_punct(t, k, ';')) return k;
    if (tok.kind == Token::Open) {
      k = tok.partner;
      if (braced && tok.ch == '{') return k;
    }
  }
  return std::nullopt;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// [begin, end) of the normalised text grown to whole lines when nothing else stands on them,
// else over the blanks that follow it.
std::pair<size_t, size_t> removal(std::string_view s, size_t begin, size_t end) {
  size_t line = begin;
  while (line > 0 && blank(s[line - 1])) --line;
  size_t after = end;
  while (after < s.size() && blank(s[after])) ++after;
  bool starts_line = line == 0 || s[line - 1] == '\n';
  bool ends_line = after == s.size() || s[after] == '\n';
  if (!(starts_line && ends_line)) return {begin, after};
  end = after < s.size() ? after + 1 : after;
  // Whole lines: of the blank lines that then meet, one stays.
  auto blank_line_at = [&](size_t i) {
    while (i < s.size() && blank(s[i])) ++i;
    return i < s.size() && s[i] == '\n' ? std::optional<size_t>(i + 1) : std::nullopt;
  };
  auto blank_before = [&](size_t i) {
    if (i == 0) return false;
    size_t j = i - 1;
    while (j > 0 && blank(s[j - 1])) --j;
    return j == 0 || s[j - 1] == '\n';
  };
  if (blank_before(line)) {
    if (auto next = blank_line_at(end)) {
      end = *next;
    } else if (end == s.size()) {
      size_t j = line - 1;
      while (j > 0 && blank(s[j - 1])) --j;
      line = j;
    }
  }
  return {line, end};
}

}  // namespace

std::vector<Edit> plan(const lexer::SourceMap& map, uint32_t file,
                       const std::vector<lexer::Token>& t, std::string_view original,
                       const std::vector<Constant>& constants, std::vector<std::string>& skipped) {
  std::string_view s = map.file(file).text;
  Offsets offsets(original);
  // In normalised offsets first; whole items removed are kept apart, as they swallow any other
  // edit inside them.
  std::vector<Edit> items;
  std::vector<Edit> edits;
  auto where = [&](const uses::Use& u) {
    const lexer::Location* at = map.find(u.begin);
    return at ? std::to_string(at->line) + ":" + std::to_string(at->column) : std::string("?");
  };
  for (const Constant& c : constants) {
    const uses::Use& u = c.use;
    if (u.in_cfg_attr) {
      skipped.push_back(where(u) + ": inside `cfg_attr`, left for a hand edit");
      continue;
    }
    size_t begin = t[u.first].begin;
    size_t end = t[u.last].end;
    if (u.kind == uses::Kind::Cfg) {
      edits.push_back({begin, end, c.always ? "true" : "false"});
      continue;
    }
    if (is_punct(t, u.first + 1, '!')) {
      skipped.push_back(where(u) + ": an inner attribute, left for a hand edit");
      continue;
    }
    size_t item = skip_attributes(t, u.last + 1);
    std::optional<size_t> last = item_end(s, t, item);
    if (!last) {
      skipped.push_back(where(u) + ": the end of the item is not found, left for a hand edit");
      continue;
    }
    if (u.kind == uses::Kind::Selector && !c.always) {
      size_t first = attributes_before(t, u.first);
      auto [b, e] = removal(s, t[first].begin, t[*last].end);
      items.push_back({b, e, {}});
      continue;
    }
    if (u.kind == uses::Kind::Attr && c.always && !c.inserts_const) {
      // `attr(<selector>, a, b)` becomes `#[a]` and `#[b]`, one per line when the attribute
      // stood on a line of its own.
      std::vector<TokenTree> args(u.args.trees());
      std::vector<std::string> attrs;
      size_t i = 0;
      while (i < args.size() && !args[i].is_punct(',')) ++i;
      while (i < args.size()) {
        size_t from = ++i;
        while (i < args.size() && !args[i].is_punct(',')) ++i;
        if (from == i) continue;
        const lexer::Location* b = map.find(args[from].span());
        const lexer::Location* e = map.find(args[i - 1].span());
        if (b == nullptr || e == nullptr) continue;
        attrs.push_back("#[" + std::string(s.substr(b->begin, e->end - b->begin)) + "]");
      }
      size_t line = begin;
      while (line > 0 && blank(s[line - 1])) --line;
      std::string sep = " ";
      if (line == 0 || s[line - 1] == '\n') {
        size_t eol = s.find('\n', end);
        sep = (eol != std::string_view::npos && offsets.crlf_at(eol) ? "\r\n" : "\n") +
              std::string(s.substr(line, begin - line));
      }
      std::string text;
      for (const std::string& a : attrs) text += (text.empty() ? "" : sep) + a;
      edits.push_back({begin, end, text});
      continue;
    }
    // The attribute goes, the item stays.
    auto [b, e] = removal(s, begin, end);
    edits.push_back({b, e, {}});
    if (u.kind == uses::Kind::Attr && c.always && c.inserts_const) {
      // `const` goes before the qualifiers that directly precede the first `fn`.
      size_t k = item;
      while (k <= *last && !is_ident(s, t, k, "fn")) {
        if (t[k].kind == Token::Open) k = t[k].partner;
        ++k;
      }
      if (k > *last) continue;
      if (k > item && t[k - 1].kind == Token::Literal && is_ident(s, t, k - 2, "extern")) {
        k -= 2;
      } else if (is_ident(s, t, k - 1, "extern")) {
        --k;
      }
      if (k > item && is_ident(s, t, k - 1, "unsafe")) --k;
      if (k > item && is_ident(s, t, k - 1, "async")) --k;
      edits.push_back({t[k].begin, t[k].begin, "const "});
    }
  }
  std::vector<Edit> out;
  std::sort(items.begin(), items.end(), [](const Edit& a, const Edit& b) {
    return a.begin < b.begin || (a.begin == b.begin && a.end > b.end);
  });
  for (Edit& e : items) {
    if (!out.empty() && e.begin < out.back().end) continue;
    out.push_back(std::move(e));
  }
  auto swallowed = [&](const Edit& e) {
    for (const Edit& i : out) {
      if (e.begin >= i.begin && e.end <= i.end) return true;
    }
    return false;
  };
  for (Edit& e : edits) {
    if (!swallowed(e)) out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::vector<Edit> result;
  for (Edit& e : out) {
    if (!result.empty() && e.begin < result.back().end) continue;
    result.push_back(std::move(e));
  }
  for (Edit& e : result) {
    e.begin = offsets.original(e.begin);
    e.end = offsets.original(e.end);
  }
  return result;
}

std::string apply(std::string_view text, const std::vector<Edit>& edits) {
  std::string out;
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text.substr(at, e.begin - at));
    out += e.text;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

namespace {

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t n = s.find('\n');
    n = n == std::string_view::npos ? s.size() : n + 1;
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

enum class Op : uint8_t { Same, Del, Add };

// A shortest edit script from `a` to `b` (Myers' greedy algorithm), one op per line.
std::vector<Op> script(const std::vector<std::string_view>& a,
                       const std::vector<std::string_view>& b) {
  auto n = long(a.size());
  auto m = long(b.size());
  long max = n + m;
  std::vector<long> v(size_t(2 * max + 2), 0);
  std::vector<std::vector<long>> trace;
  long d = 0;
  for (; d <= max; ++d) {
    trace.push_back(v);
    bool done = false;
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && v[size_t(k - 1 + max)] < v[size_t(k + 1 + max)]))
                   ? v[size_t(k + 1 + max)]
                   : v[size_t(k - 1 + max)] + 1;
      long y = x - k;
      while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) ++x, ++y;
      v[size_t(k + max)] = x;
      if (x >= n && y >= m) {
        done = true;
        break;
      }
    }
    if (done) break;
  }
  std::vector<Op> ops;
  long x = n;
  long y = m;
  for (; d > 0; --d) {
    const std::vector<long>& pv = trace[size_t(d)];
    long k = x - y;
    long pk =
        (k == -d || (k != d && pv[size_t(k - 1 + max)] < pv[size_t(k + 1 + max)])) ? k + 1 : k - 1;
    long px = pv[size_t(pk + max)];
    long py = px - pk;
    while (x > px && y > py) ops.push_back(Op::Same), --x, --y;
    ops.push_back(pk == k + 1 ? Op::Add : Op::Del);
    x = px;
    y = py;
  }
  while (x > 0 && y > 0) ops.push_back(Op::Same), --x, --y;
  std::reverse(ops.begin(), ops.end());
  return ops;
}

void put_line(std::string& out, char sign, std::string_view line) {
  out += sign;
  out.append(line);
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(const std::string& path, std::string_view before, std::string_view after) {
  if (before == after) return {};
  std::vector<std::string_view> a = lines(before);
  std::vector<std::string_view> b = lines(after);
  std::vector<Op> ops = script(a, b);
  constexpr size_t kContext = 3;
  std::string out = "--- a/" + path + "\n+++ b/" + path + "\n";
  size_t i = 0;
  while (i < ops.size()) {
    if (ops[i] == Op::Same) {
      ++i;
      continue;
    }
    // A hunk: from kContext lines before this change to kContext lines after the last change
    // that is not more than 2 * kContext unchanged lines further.
    size_t start = i >= kContext ? i - kContext : 0;
    size_t end = i;
    size_t same = 0;
    for (size_t j = i; j < ops.size(); ++j) {
      if (ops[j] == Op::Same) {
        if (++same > 2 * kContext) break;
      } else {
        same = 0;
        end = j + 1;
      }
    }
    size_t stop = std::min(ops.size(), end + kContext);
    // Line numbers where the hunk starts, in either file.
    size_t la = 0;
    size_t lb = 0;
    for (size_t j = 0; j < start; ++j) {
      la += ops[j] != Op::Add;
      lb += ops[j] != Op::Del;
    }
    size_t ca = 0;
    size_t cb = 0;
    std::string body;
    size_t xa = la;
    size_t xb = lb;
    for (size_t j = start; j < stop; ++j) {
      if (ops[j] == Op::Same) {
        put_line(body, ' ', a[xa++]);
        ++xb, ++ca, ++cb;
      } else if (ops[j] == Op::Del) {
        put_line(body, '-', a[xa++]);
        ++ca;
      } else {
        put_line(body, '+', b[xb++]);
        ++cb;
      }
    }
    auto range = [](size_t from, size_t count) {
      return std::to_string(count == 0 ? from : from + 1) +
             (count == 1 ? "" : "," + std::to_string(count));
    };
    out += "@@ -" + range(la, ca) + " +" + range(lb, cb) + " @@\n" + body;
    i = stop;
  }
  return out;
}

std::string check_within(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return "cannot resolve " + root.string() + ": " + ec.message();
  fs::path real = fs::canonical(path, ec);
  if (ec) return "cannot resolve " + path.string() + ": " + ec.message();
  auto rel = real.lexically_relative(real_root);
  if (rel.empty() || rel.native().rfind("..", 0) == 0 || rel.is_absolute()) {
    return path.string() + " leads to " + real.string() + ", outside the package; not written";
  }
  struct stat st {};
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return path.string() + " is not a regular file; not written";
  }
  return {};
}

std::string write_within(const fs::path& root, const fs::path& path, std::string_view text) {
  if (std::string why = check_within(root, path); !why.empty()) return why;
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return "cannot resolve " + path.string() + ": " + ec.message();
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) return "cannot read " + path.string();
  fs::path tmp = real.parent_path() /
                 ("." + real.filename().string() + ".tolvane-" + std::to_string(getpid()) + ".tmp");
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (fd < 0) return "cannot create " + tmp.string() + ": " + std::strerror(errno);
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  std::string why = ok ? "" : std::string(std::strerror(errno));
  ok = ok && fchmod(fd, st.st_mode & 07777) == 0 && fsync(fd) == 0;
  if (!ok && why.empty()) why = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && rename(tmp.c_str(), real.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) {
    unlink(tmp.c_str());
    return "cannot write " + path.string() + ": " + why;
  }
  return {};
}

}  // namespace tolvane::fix
