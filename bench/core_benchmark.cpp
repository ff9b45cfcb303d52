// Microbenchmarks of the core: what one macro call costs inside the plug-in, apart from the
// compiler. Every case rebuilds its input stream per iteration (a copy of a prepared stream),
// because a real call receives fresh streams too; `BM_CopyStream` shows that share alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/token_stream.h"
#include "capi/abi.h"
#include "source/lexer.h"
#include "src/constfn.h"
#include "src/expr.h"
#include "src/gated.h"
#include "src/iter.h"
#include "src/lib.h"
#include "src/token.h"

namespace tolvane {
namespace {

// The inputs below as rustc would hand them over, lexed by the source lexer (source/); spans count
// up from 1, so that no token claims the call site.
TokenStream lex(std::string_view text) {
  lexer::SourceMap map;
  Result<TokenStream> r = lexer::lex(map, map.add_file("bench.rs", text));
  if (!r.ok()) {
    std::fprintf(stderr, "cannot lex a benchmark input: %s\n", r.error().msg.c_str());
    std::abort();
  }
  return r.take();
}

// The function every compiler benchmark annotates: about 130 tokens, valid as a `const fn`.
constexpr std::string_view kFunction = R"(
pub fn f0(a: u32, b: u32) -> u32 {
    let mut x = a.wrapping_mul(31).wrapping_add(b);
    let mut i = 0;
    while i < 8 {
        x = (x ^ (x >> 3)).wrapping_mul(0x9e37_79b9);
        if x % 7 == 3 { x = x.rotate_left(5); } else { x = x.wrapping_sub(i); }
        i += 1;
    }
    let y = if a > b { a - b } else { b - a };
    let z = [x, y, a, b];
    z[(x % 4) as usize] ^ z[(y % 4) as usize].wrapping_add(0x55)
}
)";

constexpr std::string_view kAll20 =
    "all(since(1.0), since(1.10), since(1.20), since(1.30), not(before(1.5)), "
    "not(before(1.15)), not(before(1.25)), any(stable, beta, nightly), not(before(1.31)), "
    "since(1.31), since(1.32), since(1.33), since(1.34), not(before(1.34)), since(1.2.3), "
    "since(1.12.1), not(before(1.1)), any(since(1.0), beta), since(1.7), since(1.3))";

struct SelectorCase {
  const char* name;
  std::string_view text;
};

constexpr SelectorCase kSelectors[] = {
    {"stable", "stable"},
    {"since_1_34", "since(1.34)"},
    {"before_2025_01_01", "before(2025-01-01)"},
    {"not_nightly", "not(nightly)"},
    {"all_since_before", "all(since(1.31), before(1.34))"},
    {"any_stable_beta_nightly_date", "any(stable, beta, nightly(2025-01-01))"},
    {"all_20_terms", kAll20},
};

const Version kStable185{85, 0, Channel::stable()};

void BM_CopyStream(benchmark::State& state, std::string_view text) {
  const TokenStream prepared = lex(text);
  for (auto _ : state) {
    TokenStream copy = prepared;
    benchmark::DoNotOptimize(copy);
  }
}

// Reading one selector from the cursor, as every entry point starts.
void BM_ParseSelector(benchmark::State& state, std::string_view text) {
  const TokenStream prepared = lex(text);
  for (auto _ : state) {
    Cursor iter(prepared);
    Result<Expr> e = expr::parse(iter, time::Today::from_environment());
    if (!e.ok() || !token::parse_end(iter).ok()) state.SkipWithError("selector did not parse");
    benchmark::DoNotOptimize(e);
  }
}

void BM_EvalSelector(benchmark::State& state, std::string_view text) {
  Cursor iter(lex(text));
  Result<Expr> e = expr::parse(iter, time::Today::from_environment());
  if (!e.ok()) {
    state.SkipWithError("selector did not parse");
    return;
  }
  const Expr& parsed = e.value();
  for (auto _ : state) {
    bool holds = parsed.eval(kStable185);
    benchmark::DoNotOptimize(holds);
  }
}

// A whole `#[since(1.34)]`, `#[before(1.34)]`, `#[all(...)]` or `#[attr(...)]` call on the
// ~130-token function, the C++ share of one invocation in the compiler benchmarks.
void BM_EntryPoint(benchmark::State& state, int which, std::string_view args_text) {
  const TokenStream args = lex(args_text);
  const TokenStream item = lex(kFunction);
  for (auto _ : state) {
    TokenStream out = which == 0   ? lib::since(args, item, kStable185)
                      : which == 1 ? lib::before(args, item, kStable185)
                      : which == 2 ? lib::all(args, item, kStable185)
                                   : lib::attr(args, item, kStable185);
    benchmark::DoNotOptimize(out);
  }
}

// An item of `n` top-level tokens in one of two shapes: `fn` first and a long tail to drain,
// or a long run of attributes and qualifiers to scan before `fn`.
TokenStream long_item(int64_t n, bool fn_last) {
  std::string text;
  if (!fn_last) {
    text = "fn f()";
    for (int64_t i = 3; i < n; ++i) text += " x";
  } else {
    for (int64_t i = 0; i + 4 < n; i += 4) text += " unsafe extern \"C\" pub";
    text += " fn f()";
  }
  return lex(text);
}

void BM_InsertConst(benchmark::State& state, bool fn_last) {
  const TokenStream item = long_item(state.range(0), fn_last);
  for (auto _ : state) {
    Result<TokenStream> out = constfn::insert_const(item, Span{1});
    if (!out.ok()) state.SkipWithError("no fn found");
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A host that keeps its streams as prepared tree lists, so that the cost measured is the
// core's side of resolving a lazy host stream: one `TokenTree` appended per host token.
class VectorHost final : public HostStreams {
 public:
  explicit VectorHost(Vec<TokenTree> trees) : trees_(std::move(trees)) {}
  void append_trees(uint32_t handle, Vec<TokenTree>& out) const override {
    if (handle != 1) return;
    out.reserve(out.size() + trees_.size());
    for (const TokenTree& t : trees_) out.push_back(t);
  }
  bool is_empty(uint32_t handle) const override { return handle != 1 || trees_.empty(); }

 private:
  Vec<TokenTree> trees_;
};

void BM_ResolveHostStream(benchmark::State& state) {
  const VectorHost host(long_item(state.range(0), false).trees());
  for (auto _ : state) {
    TokenStream::Iter it = TokenStream::from_host(HostRef{&host, 1}).into_iter();
    int64_t count = 0;
    while (Optional<TokenTree> t = it.next()) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Keeping an item whose trees stay in the host: the output refers to the input, never copies it.
void BM_KeepHostItem(benchmark::State& state) {
  const VectorHost host(long_item(state.range(0), false).trees());
  const TokenStream args = lex("1.34");
  for (auto _ : state) {
    TokenStream out = lib::since(args, TokenStream::from_host(HostRef{&host, 1}), kStable185);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
}

// The host side of the C interface, in C++: answers `resolve` from the streams it was given,
// handing out fresh handles as rustc's adapter does. Streams are lexed once; what is measured
// per call is the core's decoding of the answers, the expansion and the encoding of the output.
class AbiHost {
 public:
  AbiHost(std::string_view args, std::string_view item) {
    streams_.push_back(std::vector<TokenTree>(lex(args).trees()));
    streams_.push_back(std::vector<TokenTree>(lex(item).trees()));
  }

  int32_t expand(uint32_t macro_index, tolvane_output* out) {
    kinds_.assign({nullptr, &streams_[0], &streams_[1]});
    groups_.clear();
    tolvane_host host{this, &AbiHost::resolve};
    return tolvane_expand(macro_index, 1, streams_[1].empty() ? 0 : 2, &host, out);
  }

 private:
  static void u32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  static void text(std::vector<uint8_t>& b, const std::string& s) {
    u32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }

  static int32_t resolve(void* ctx, uint32_t handle, tolvane_bytes* answer) {
    auto* self = static_cast<AbiHost*>(ctx);
    if (handle >= self->kinds_.size() || self->kinds_[handle] == nullptr) return 1;
    const std::vector<TokenTree>& trees = *self->kinds_[handle];
    std::vector<uint8_t>& b = self->answer_;
    b.clear();
    for (const TokenTree& t : trees) {
      auto h = static_cast<uint32_t>(self->kinds_.size());
      self->kinds_.push_back(nullptr);
      switch (t.kind()) {
        case TokenTree::Kind::Ident:
          b.push_back(TOLVANE_RECORD_IDENT);
          u32(b, h);
          u32(b, t.span().id);
          text(b, std::string(t.ident()->to_string()));
          break;
        case TokenTree::Kind::Literal:
          b.push_back(TOLVANE_RECORD_LITERAL);
          u32(b, h);
          u32(b, t.span().id);
          text(b, std::string(t.literal()->to_string()));
          break;
        case TokenTree::Kind::Punct:
          b.push_back(TOLVANE_RECORD_PUNCT);
          u32(b, h);
          u32(b, t.span().id);
          u32(b, static_cast<uint32_t>(t.punct()->as_char()));
          b.push_back(t.punct()->spacing() == Spacing::Joint ? 1 : 0);
          break;
        case TokenTree::Kind::Group:
          b.push_back(TOLVANE_RECORD_GROUP);
          u32(b, h);
          u32(b, t.span().id);
          b.push_back(static_cast<uint8_t>(t.group()->delimiter()));
          self->groups_.push_back(std::vector<TokenTree>(t.group()->stream().trees()));
          self->kinds_.back() = &self->groups_.back();
          break;
      }
    }
    *answer = tolvane_bytes{b.data(), b.size()};
    return 0;
  }

  std::vector<std::vector<TokenTree>> streams_;
  std::deque<std::vector<TokenTree>> groups_;
  std::vector<const std::vector<TokenTree>*> kinds_;
  std::vector<uint8_t> answer_;
};

// One call through the C interface, as rustc's adapter makes it. Macro indices: 3 since,
// 4 before, 8 attr.
void BM_Abi(benchmark::State& state, uint32_t macro_index, std::string_view args) {
  AbiHost host(args, kFunction);
  for (auto _ : state) {
    tolvane_output out{nullptr, 0};
    if (host.expand(macro_index, &out) != 0) state.SkipWithError("expansion failed");
    benchmark::DoNotOptimize(out.data);
    tolvane_output_free(&out);
  }
}

// `attr(since(1.34), const)` must read the item's top-level trees and write them back as
// records: the per-token cost of the conversion across the interface.
void BM_AbiConstPerToken(benchmark::State& state) {
  std::string item = "fn f()";
  for (int64_t i = 3; i < state.range(0); ++i) item += " x";
  AbiHost host("since(1.34), const", item);
  for (auto _ : state) {
    tolvane_output out{nullptr, 0};
    if (host.expand(8, &out) != 0) state.SkipWithError("expansion failed");
    benchmark::DoNotOptimize(out.data);
    tolvane_output_free(&out);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// `#[tolvane::gated]` on the two shapes that once grew with the square of their size: `n` gates
// stacked on one field, and `n` brace-macro statements each under a gate.
void BM_Gated(benchmark::State& state, bool stacked) {
  std::string text;
  const int64_t n = state.range(0);
  if (stacked) {
    text = "struct S {";
    for (int64_t i = 0; i < n; ++i) text += " #[tolvane::since(1.0)]";
    text += " a: u8 }";
  } else {
    text = "fn f() {";
    for (int64_t i = 0; i < n; ++i) text += " #[tolvane::since(1.0)] m! { x }";
    text += " }";
  }
  const TokenStream item = lex(text);
  for (auto _ : state) {
    TokenStream out = gated::gated(TokenStream(), item, kStable185);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(n);
}

int register_all() {
  for (const SelectorCase& c : kSelectors) {
    benchmark::RegisterBenchmark((std::string("BM_CopyStream/") + c.name).c_str(), BM_CopyStream,
                                 c.text);
    benchmark::RegisterBenchmark((std::string("BM_ParseSelector/") + c.name).c_str(),
                                 BM_ParseSelector, c.text);
    benchmark::RegisterBenchmark((std::string("BM_EvalSelector/") + c.name).c_str(),
                                 BM_EvalSelector, c.text);
  }
  benchmark::RegisterBenchmark("BM_EntryPoint/since_kept", BM_EntryPoint, 0, "1.34");
  benchmark::RegisterBenchmark("BM_EntryPoint/before_dropped", BM_EntryPoint, 1, "1.34");
  benchmark::RegisterBenchmark("BM_EntryPoint/all_20_terms", BM_EntryPoint, 2,
                               std::string_view(kAll20.data() + 4, kAll20.size() - 5));
  benchmark::RegisterBenchmark("BM_EntryPoint/attr_inline", BM_EntryPoint, 3,
                               "since(1.34), inline");
  benchmark::RegisterBenchmark("BM_EntryPoint/attr_const", BM_EntryPoint, 3, "since(1.34), const");
  for (bool fn_last : {false, true}) {
    benchmark::RegisterBenchmark(fn_last ? "BM_InsertConst/fn_last" : "BM_InsertConst/fn_first",
                                 BM_InsertConst, fn_last)
        ->RangeMultiplier(10)
        ->Range(10, 100000)
        ->Complexity(benchmark::oN);
  }
  benchmark::RegisterBenchmark("BM_ResolveHostStream", BM_ResolveHostStream)
      ->RangeMultiplier(10)
      ->Range(10, 100000)
      ->Complexity(benchmark::oN);
  benchmark::RegisterBenchmark("BM_KeepHostItem", BM_KeepHostItem)
      ->RangeMultiplier(10)
      ->Range(10, 100000)
      ->Complexity();
  for (bool stacked : {true, false}) {
    benchmark::RegisterBenchmark(stacked ? "BM_Gated/stacked_gates" : "BM_Gated/brace_macros",
                                 BM_Gated, stacked)
        ->Arg(8000)
        ->Arg(16000)
        ->Arg(32000)
        ->Complexity(benchmark::oN);
  }
  benchmark::RegisterBenchmark("BM_Abi/since_kept", BM_Abi, 3, "1.34");
  benchmark::RegisterBenchmark("BM_Abi/before_dropped", BM_Abi, 4, "1.34");
  benchmark::RegisterBenchmark("BM_Abi/attr_inline", BM_Abi, 8, "since(1.34), inline");
  benchmark::RegisterBenchmark("BM_Abi/attr_const", BM_Abi, 8, "since(1.34), const");
  benchmark::RegisterBenchmark("BM_AbiConstPerToken", BM_AbiConstPerToken)
      ->RangeMultiplier(10)
      ->Range(10, 100000)
      ->Complexity(benchmark::oN);
  return 0;
}

const int kRegistered = register_all();

}  // namespace
}  // namespace tolvane
