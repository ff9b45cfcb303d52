/*
 * Runs the text-handling helpers behind a check over literal inputs and compares the results as
 * plain strings, numbers or flags. The helpers follow the course of a run: cargo's output lines
 * become messages, the messages of the ranges merge into findings, and arguments, `clippy.toml`,
 * directory names and build units are worked out on the side. Most tests loop over a table whose
 * rows share no state, so a row can be added or dropped without touching the others. Failures
 * usually print the row's input, since every row reports from the same source line.
 */
#include "tools/check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace tolvane::check {
namespace {

// A message as "level | headline | location | rendered | package", or "none".
std::string dump(const std::optional<Message>& m) {
  // A dumped message contains " | ", so no real message can be mistaken for this text.
  if (!m) return "none";
  // The rendering goes in raw, so its own newline stands before " | p" in the expected strings.
  return m->level + " | " + m->headline + " | " + m->location + " | " + m->rendered + " | " +
         m->package_id;
}

// The first row lists two spans and expects 10:9 rather than 6:1: the location comes from the
// primary span, not from the first. The code goes in brackets after the level; when it is null the
// headline is just "error: x", and that headline plus a newline also replaces a missing rendering.
// Lines that are not JSON must give no message rather than throw, since cargo's ordinary output
// can be mixed in.
TEST(Check, ReadsCargoMessages) {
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
  for (const Case& c : cases) EXPECT_EQ(dump(read_message(c.line)), c.expected) << c.line;
}

// Errors come before warnings, and within a level a finding that only some ranges have comes
// before one they all have, as it says more about the gates. In the second row `all` is the first
// message of range 0 and still ends up last.
TEST(Check, EachFindingOnceWithItsRanges) {
  auto msg = [](const char* level, const char* text) {
    // Location and package are the same for every message, so two of them differ only by level and
    // text.
    return Message{level, std::string(level) + ": " + text, "", text, "p"};
  };
  // Three ranges; the dump is "level: text @ ranges" per finding.
  struct Case {
    // The position in the outer vector is the range number shown after "@"; an empty inner vector
    // is a range without messages.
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
      // Printing the indices as stored also pins their order and uniqueness: `e` twice in range 0
      // must give "0 1 2", not "0 0 1 2".
      for (size_t r : f.ranges) shown += " " + std::to_string(r);
      shown += "; ";
    }
    EXPECT_EQ(shown, c.expected);
  }
}

// The new line goes to the top, where it cannot land inside a table; appended after `[table]` it
// would become that table's key. The old line is dropped whole, with its indentation and CRLF, and
// a missing final newline is added. `msrv-like` stays because the key has to match in full, not by
// prefix.
TEST(Check, ReplacesTheMsrvOfClippyToml) {
  struct Case {
    const char* toml;
    const char* expected;
  } cases[] = {
      {"", "msrv = \"1.60.0\"\n"},
      {"msrv = \"1.56\"\ntoo-many-arguments-threshold = 9\n",
       "msrv = \"1.60.0\"\ntoo-many-arguments-threshold = 9\n"},
      {"  \"msrv\"= '1.56'\r\ncognitive-complexity-threshold = 30",
       "msrv = \"1.60.0\"\ncognitive-complexity-threshold = 30\n"},
      {"'msrv' =\"1\"\nmsrv-like = 1\n", "msrv = \"1.60.0\"\nmsrv-like = 1\n"},
      // Only the top-level key: a table's own stays.
      {"avoid-breaking-exported-api = false\n[table]\nmsrv = \"1.0\"\n",
       "msrv = \"1.60.0\"\navoid-breaking-exported-api = false\n[table]\nmsrv = \"1.0\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_msrv(c.toml, "1.60.0"), c.expected) << c.toml;
}

// An argument beats the environment, which beats the default of 8. A value that is no number, like
// "x", falls back to the default, and 0 is raised to 1 so that a range can still be checked.
TEST(Check, JobLimitIsCargos) {
  struct Case {
    std::vector<std::string> args;
    // Null when the variable is unset, as std::getenv reports it.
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
  for (const Case& c : cases) {
    // Indexing an empty vector is undefined behaviour, hence the guard on the label.
    EXPECT_EQ(job_limit(c.args, c.env, 8), c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

// A flag counts when it matches in full or up to its `=`. Testing for a prefix would take
// `--library-path` for `--lib`.
TEST(Check, TargetSelectionsReplaceAllTargets) {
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
  for (const Case& c : cases) {
    EXPECT_EQ(selects_targets(c.args), c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

// Plain words stay bare; the rest get single quotes, inside which a shell expands nothing, so
// `$HOME` survives literally. An empty word needs quotes or it would vanish from the command line.
// A single quote cannot be escaped within single quotes, so the word closes them, adds \' and
// opens them again.
TEST(Check, ShellWords) {
  struct Case {
    const char* word;
    const char* expected;
  } cases[] = {
      {"--features", "--features"},
      {"/home/me/pkg/target/tolvane-check/1.59.0", "/home/me/pkg/target/tolvane-check/1.59.0"},
      {"a b", "'a b'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_word(c.word), c.expected) << c.word;
}

// A resolved graph: `app` (the package, a path) uses tolvane (a path) and serde; `glue` from the
// registry depends on tolvane; `serde` and `serde-json` from the registry do not; `local` is a
// path.
constexpr const char* kMetadata = R"({
  "packages": [
    {"id": "app", "name": "app", "source": null, "targets": [{"name": "app"}]},
    {"id": "tv", "name": "tolvane", "source": null, "targets": [{"name": "tolvane"}, {"name": "build-script-build"}]},
    {"id": "glue", "name": "glue", "source": "registry+x", "targets": [{"name": "glue"}]},
    {"id": "serde", "name": "serde", "source": "registry+x", "targets": [{"name": "serde"}, {"name": "build-script-build"}]},
    {"id": "sj", "name": "serde-json", "source": "registry+x", "targets": [{"name": "serde_json"}]},
    {"id": "local", "name": "local", "source": null, "targets": [{"name": "local"}]}
  ],
  "resolve": {"nodes": [
    {"id": "app", "dependencies": ["tv", "glue", "sj", "local"]},
    {"id": "tv", "dependencies": []},
    {"id": "glue", "dependencies": ["tv"]},
    {"id": "serde", "dependencies": []},
    {"id": "sj", "dependencies": ["serde"]},
    {"id": "local", "dependencies": []}
  ]}
})";

// A unit is shared only if its package has a source and no path of dependencies leads to the
// plug-in, whose answers differ between ranges. `app`, `tv` and `local` fail the first condition,
// `glue` the second. `serde-json` gives both its package name and its target name, while
// `build-script-build`, a name that many packages have in common, is left out.
TEST(Check, SharedUnitsAreTheRegistrysThatDoNotReachThePlugIn) {
  std::set<std::string> units = shared_units(nlohmann::json::parse(kMetadata), "tolvane");
  std::string shown;
  // std::set iterates in byte order, and '-' sorts before '_', so the expected text is stable.
  for (const std::string& u : units) shown += u + " ";
  EXPECT_EQ(shown, "serde serde-json serde_json ");
  // Metadata without packages or a graph shares nothing instead of throwing.
  EXPECT_TRUE(shared_units(nlohmann::json::parse("{}"), "tolvane").empty());
}

// The name is what precedes the dash and hash, with or without a leading "lib". Both readings are
// needed: `liblibc-...` is `libc` once the prefix is gone, but `libc-....d` is already the name
// and would become `c` if the prefix were always removed. An entry with no hash, or with nothing
// before the dash, matches no unit.
TEST(Check, EntriesOfUnits) {
  const std::set<std::string> units{"serde", "serde_json", "libc"};
  struct Case {
    const char* entry;
    bool expected;
  } cases[] = {
      {"libserde-0a1b2c3d4e5f6a7b.rmeta", true},
      {"serde-0a1b2c3d4e5f6a7b.d", true},
      {"serde-0a1b2c3d4e5f6a7b", true},
      {"serde_json-0a1b2c3d4e5f6a7b", true},
      {"liblibc-0a1b2c3d4e5f6a7b.rlib", true},
      {"libc-0a1b2c3d4e5f6a7b.d", true},
      {"serde_derive-0a1b2c3d4e5f6a7b", false},
      {"libtolvane-0a1b2c3d4e5f6a7b.so", false},
      {"serde", false},
      {"-serde", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_unit_of(c.entry, units), c.expected) << c.entry;
}

// Nightlies of one version share its number, so the date is added to keep their directories apart.
// A beta already carries its own number, and a line without parentheses is accepted too.
TEST(Check, DirectoryNames) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"rustc 1.59.0 (000000000 2022-02-24)", "1.59.0"},
      {"rustc 1.80.0-nightly (000000000 2024-05-01)", "1.80.0-nightly-2024-05-01"},
      {"rustc 1.86.0-beta.1 (000000000 2025-02-20)", "1.86.0-beta.1"},
      {"rustc 1.59.0-dev", "1.59.0-dev"},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_name(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace tolvane::check
