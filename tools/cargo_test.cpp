/*
 * Checks the readers of cargo's output and arguments with tables of literal input, so no cargo has
 * to be installed or run. Structured results are flattened into one string per case, which lets a
 * single comparison cover the fields, their order and the absence of a result. A failing case is
 * labelled with its input or first argument where the loop streams one. The cases do not depend on
 * each other, and a new one is a new row in its table.
 */
#include "tools/cargo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvane::cargo {
namespace {

// A message as "level | headline | location | rendered | package", or "none".
std::string dump(const std::optional<Message>& m) {
  // The separators stay when a field is empty, so a missing location shows as two spaces between
  // bars and cannot be confused with a missing rendering.
  if (!m) return "none";
  return m->level + " | " + m->headline + " | " + m->location + " | " + m->rendered + " | " +
         m->package_id;
}

// The first case puts a secondary span at 6:1 before the primary one at 10:9, so taking the first
// span regardless would fail it. The case without a rendering expects the headline plus a newline
// in its place.
TEST(Cargo, ReadsCargoMessages) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {R"({"reason":"compiler-message","package_id":"p","message":{"level":"error","message":"mismatched types","code":{"code":"E0308","explanation":"..."},"rendered":"error[E0308]: mismatched types\n","spans":[{"file_name":"src/lib.rs","line_start":6,"column_start":1,"is_primary":false},{"file_name":"src/lib.rs","line_start":10,"column_start":9,"is_primary":true}]}})",
       "error | error[E0308]: mismatched types | src/lib.rs:10:9 | error[E0308]: mismatched "
       "types\n "
       "| p"},
      {R"({"reason":"compiler-message","package_id":"p","message":{"level":"warning","message":"current MSRV is `1.65.0`","code":{"code":"clippy::incompatible_msrv"},"rendered":"w\n","spans":[{"file_name":"src/lib.rs","line_start":30,"column_start":7,"is_primary":true}]}})",
       "warning | warning[clippy::incompatible_msrv]: current MSRV is `1.65.0` | src/lib.rs:30:7 | "
       "w\n | p"},
      // Without a span or a rendering.
      {R"({"reason":"compiler-message","package_id":"p","message":{"level":"error","message":"x","code":null,"spans":[]}})",
       "error | error: x |  | error: x\n | p"},
      // What --clippy itself causes, notes, other lines.
      {R"({"reason":"compiler-message","package_id":"p","message":{"level":"warning","message":"the MSRV in `clippy.toml` and `Cargo.toml` differ; using `1.60.0` from `clippy.toml`","code":null,"spans":[]}})",
       "none"},
      {R"({"reason":"compiler-message","package_id":"p","message":{"level":"failure-note","message":"For more information","code":null,"spans":[]}})",
       "none"},
      // The count that compilers before 1.70 add after a crate's errors.
      {R"({"reason":"compiler-message","package_id":"p","message":{"level":"error","message":"aborting due to previous error","code":null,"spans":[]}})",
       "none"},
      {R"({"reason":"compiler-artifact","package_id":"p","fresh":true})", "none"},
      {"   Compiling tolvane v0.1.0", "none"},
      {"{not json", "none"},
  };
  // `dump` returns a `std::string`, so the comparison with the literal is by content, not by
  // pointer.
  for (const Case& c : cases) EXPECT_EQ(dump(read_message(c.line)), c.expected) << c.line;
}

// Covers merging and order together. In the mixed case the warning `all` is reported first yet
// comes last, as every range has it, while `unused` precedes `msrv` because range 0 reports it
// before range 1 reports the other.
TEST(Cargo, EachFindingOnceWithItsRanges) {
  auto msg = [](const char* level, const char* text) {
    // The text serves as the rendering, the key for merging, so two calls with the same text stand
    // for the same diagnostic. The level is no part of that key.
    return Message{level, std::string(level) + ": " + text, "", text, "p"};
  };
  // Three ranges; the dump is "level: text @ ranges" per finding.
  struct Case {
    // The position of an inner list is the range's index, so the empty lists count too: they
    // decide whether a finding is in all ranges.
    std::vector<std::vector<Message>> per_range;
    const char* expected;
  } cases[] = {
      {{{}, {}, {}}, ""},
      // A warning all share after the one only some have, after every error.
      {{{msg("warning", "all"), msg("warning", "unused")},
        {msg("warning", "all"), msg("warning", "msrv"), msg("error", "e1")},
        {msg("warning", "all"), msg("warning", "unused")}},
       "error: e1 @ 1; warning: unused @ 0 2; warning: msrv @ 1; warning: all @ 0 1 2; "},
      // An error every range has after one that only some have; a repeat counts once.
      {{{msg("error", "e"), msg("error", "e")},
        {msg("error", "e"), msg("error", "f")},
        {msg("error", "e")}},
       "error: f @ 1; error: e @ 0 1 2; "},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const Finding& f : findings(c.per_range)) {
      shown += f.message.headline + " @";
      // Prints the indices in stored order, so a repeated or misplaced range would show up as a
      // different string.
      for (size_t r : f.ranges) shown += " " + std::to_string(r);
      shown += "; ";
    }
    EXPECT_EQ(shown, c.expected);
  }
}

// `cargo metadata`'s output as `<name> <id> <edition> <rust-version or -> <from a source>
// [dependency=rename ...] [target:src_path:lib ...]` per package, then the resolved nodes; or
// "none".
TEST(Cargo, ReadsMetadata) {
  // The package `s` leaves out its edition and gives its `rust_version` as a number, which
  // accounts for the double space and the `-` in its dump. An object under `packages` is refused
  // like a missing key, whereas an empty array is a valid result.
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"workspace_root": "/w", "target_directory": "/w/target", "packages": [
          {"id": "a 0.1", "name": "a", "edition": "2021", "rust_version": "1.60",
           "source": null, "manifest_path": "/w/Cargo.toml",
           "dependencies": [{"name": "tolvane", "rename": "tv"}, {"name": "serde"}],
           "targets": [{"name": "a", "src_path": "/w/src/main.rs", "kind": ["bin"]},
                       {"name": "a", "src_path": "/w/src/lib.rs", "kind": ["cdylib", "rlib"]}]},
          {"id": "s 1.0", "name": "s", "source": "registry+x", "rust_version": 1.6}]})",
       "/w /w/target | a a 0.1 2021 1.60 path tolvane=tv serde= a:/w/src/main.rs "
       "a:/w/src/lib.rs:lib | s s 1.0  - source | unresolved"},
      {R"({"packages": [], "resolve": {"nodes": [{"id": "a", "dependencies": ["b", 3]}, {}]}})",
       "  | resolved a<-b <-"},
      {R"({"packages": [], "resolve": null})", "  | unresolved"},
      {"{}", "none"},
      {R"({"packages": {}})", "none"},
      {"[]", "none"},
      {"not json", "none"},
  };
  for (const Case& c : cases) {
    std::optional<Metadata> m = read_metadata(c.json);
    std::string got = "none";
    if (m) {
      // With both directories missing, only the space between them remains, hence the two spaces
      // at the start of some expected strings.
      got = m->workspace_root + " " + m->target_directory;
      for (const Package& p : m->packages) {
        got += " | " + p.name + " " + p.id + " " + p.edition + " " + p.rust_version.value_or("-") +
               (p.from_source ? " source" : " path");
        for (const Package::Dependency& d : p.dependencies) got += " " + d.name + "=" + d.rename;
        for (const Package::Target& t : p.targets)
          got += " " + t.name + ":" + t.src_path + (t.lib ? ":lib" : "");
      }
      got += m->resolved ? " | resolved" : " | unresolved";
      // The dependencies of a node are joined without a separator. The number 3 in the list is
      // dropped, leaving `a<-b`, and a node without fields still appears, as a bare `<-`.
      for (const auto& [id, deps] : m->nodes) {
        got += " " + id + "<-";
        for (const std::string& d : deps) got += d;
      }
    }
    EXPECT_EQ(got, c.expected) << c.json;
  }
}

// Fixes the order of precedence: arguments, then the environment value, then the processor count.
// An environment value of `x` is no number and so gives way to the 8 processors, and `-j 0` is
// raised to 1.
TEST(Cargo, JobLimitIsCargos) {
  struct Case {
    std::vector<std::string> args;
    const char* env;
    size_t expected;
  } cases[] = {
      {{}, nullptr, 8},
      {{}, "3", 3},
      {{}, "x", 8},
      {{"--features", "a", "-j", "2"}, "3", 2},
      {{"-j5"}, nullptr, 5},
      {{"--jobs", "6"}, nullptr, 6},
      {{"--jobs=7"}, nullptr, 7},
      {{"-j", "0"}, nullptr, 1},
      // Past `--` the arguments are rustc's.
      {{"--", "-j", "2"}, nullptr, 8},
  };
  // The processor count is fixed at 8, a value no argument or environment value in the table uses,
  // so a result of 8 shows that the fallback was taken.
  for (const Case& c : cases) {
    EXPECT_EQ(job_limit(c.args, c.env, 8), c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

// Both spellings of an option with a value are covered, `--bin tool` and `--bin=tool`.
// `--library-path` guards against matching by prefix, as it begins with `--lib`.
TEST(Cargo, TargetSelectionsReplaceAllTargets) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  } cases[] = {
      {{}, false},
      {{"--features", "raw", "-j", "2"}, false},
      {{"--lib"}, true},
      {{"--bin", "tool"}, true},
      {{"--bin=tool"}, true},
      {{"--tests"}, true},
      {{"--example", "demo"}, true},
      {{"--benches"}, true},
      {{"--all-targets"}, true},
      // Past `--` the arguments are rustc's.
      {{"--", "--lib"}, false},
      {{"--library-path"}, false},
  };
  // The first argument labels a failure; the guard is needed because the first case has no
  // arguments to index.
  for (const Case& c : cases) {
    EXPECT_EQ(selects_targets(c.args), c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

}  // namespace
}  // namespace tolvane::cargo
