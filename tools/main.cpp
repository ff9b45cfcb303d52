// The `tolvane` command: the plug-in's selectors outside the compiler. Installed also as
// `cargo-tolvane`, so that `cargo tolvane audit` runs it as cargo's external subcommand.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "src/time.h"
#include "tools/audit.h"
#include "tools/check.h"
#include "tools/eval.h"
#include "tools/fix.h"
#include "tools/suggest.h"

namespace {

// Looks at the file name alone, after the last slash or backslash, and compares just its first 13
// characters, the length of `cargo-tolvane`; `cargo-tolvane.exe` therefore counts as well.
bool invoked_by_cargo(const char* argv0) {
  const char* base = argv0;
  for (const char* c = argv0; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') base = c + 1;
  }
  return std::strncmp(base, "cargo-tolvane", 13) == 0;
}

// Returns the process's exit status. The order matters: cargo's extra word goes first, then the
// options are bound to local variables, an unknown subcommand is caught, CLI11 fills the
// variables, and only then are they checked together and passed to the subcommand's `run`.
int run(int argc, char** argv) {
  // Cargo runs `cargo-tolvane tolvane <args>` for `cargo tolvane <args>`.
  std::vector<char*> args(argv, argv + argc);
  // The program's name alone does not decide: `cargo-tolvane audit`, run directly, has no extra
  // word and keeps its arguments. Where the word is there it must go, or the subcommand test below
  // would reject `tolvane` as unknown.
  if (args.size() > 1 && invoked_by_cargo(args[0]) && std::strcmp(args[1], "tolvane") == 0) {
    args.erase(args.begin() + 1);
  }

  CLI::App app{"Compiler-version selectors of the tolvane plug-in, outside the compiler."};
  app.name("tolvane");
  app.set_version_flag("-V,--version", "tolvane " TOLVANE_TOOL_VERSION);
  // Exactly one subcommand is needed, so after a successful parse that is neither `eval` nor
  // `check`, it is `audit`; the end of this function relies on that.
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  tolvane eval 'since(1.60)' --rustc-version 'rustc 1.63.0 (4b91a6ea7 2022-08-08)'\n"
      "  tolvane audit --manifest-path path/to/Cargo.toml\n"
      "  cargo tolvane check --clippy\n"
      "  cargo tolvane audit --fix --dry-run");

  // CLI11 keeps references to the variables bound below and writes to them in `parse`, so they
  // must live at least until then; an option that is not given leaves its variable's initial
  // value.
  tolvane::eval::Options eval;
  CLI::App* eval_cmd =
      app.add_subcommand("eval", "Print whether a selector holds on a compiler (true or false).");
  eval_cmd->add_option("SELECTOR", eval.selector, "A selector, such as 'since(1.34)'")->required();
  eval_cmd->add_option("--rustc-version", eval.rustc_version,
                       "What `rustc --version` prints for the compiler to ask about "
                       "(default: the output of $RUSTC, or of `rustc` on PATH)");
  eval_cmd->add_option("--nightly-date", eval.nightly_date,
                       "The nightly's own date, YYYY-MM-DD (default: the date of the rustup "
                       "channel manifest of the compiler on PATH, else its commit date plus one "
                       "day)");
  eval_cmd->footer(
      "Example:\n"
      "  $ tolvane eval 'all(nightly, since(2026-05-20))' \\\n"
      "      --rustc-version 'rustc 1.97.0-nightly (e50aa6fba 2026-05-19)'\n"
      "  true");

  tolvane::audit::Options audit;
  bool fix = false;
  bool dry_run = false;
  bool allow_dirty = false;
  // Held as text while parsing, where `IsMember` admits three words, and turned into the enum
  // afterwards.
  std::string format = "human";
  // `IsMember` admits only `warnings` here, so any entry at all means `-D warnings`; the test
  // after parsing is just whether the list is empty.
  std::vector<std::string> deny;
  CLI::App* audit_cmd = app.add_subcommand(
      "audit",
      "Report malformed selectors and selectors that are constant over every compiler the "
      "package supports (from its rust-version, or tolvane's own " TOLVANE_RUST_VERSION
      " if higher), and remove the constant ones with --fix. Findings go to stderr, "
      "--format json and sarif to stdout.");
  audit_cmd->add_option("--manifest-path", audit.manifest_path, "Path to Cargo.toml");
  audit_cmd->add_option("-p,--package", audit.packages,
                        "Audit only this member of the workspace (repeatable)");
  audit_cmd->add_option("--format", format, "Output format: human, json or sarif (SARIF 2.1.0)")
      ->check(CLI::IsMember({"human", "json", "sarif"}));
  audit_cmd
      ->add_option("-D,--deny", deny,
                   "`-D warnings`: warnings are errors, shown and counted as errors (exit "
                   "status 1)")
      ->check(CLI::IsMember({"warnings"}));
  audit_cmd->add_flag("--fix", fix,
                      "Rewrite the sources: remove always-true gates and the items under "
                      "always-false ones, turn constant `cfg!`s into `true` or `false`");
  audit_cmd->add_flag("--allow-dirty", allow_dirty,
                      "With --fix: also rewrite files with uncommitted changes or outside git");
  audit_cmd->add_flag("--dry-run", dry_run,
                      "With --fix: print the changes as a unified diff instead of writing them");
  audit_cmd->footer(
      "Exit status: 0 with warnings at most, 1 with errors (or warnings under -D warnings), 2 on "
      "a usage error or when cargo fails.\n\n"
      "Example:\n"
      "  $ tolvane audit --manifest-path path/to/Cargo.toml -D warnings\n"
      "  $ cargo tolvane audit --fix --dry-run | less");

  tolvane::check::Options check;
  std::string check_format = "human";
  CLI::App* check_cmd = app.add_subcommand(
      "check",
      "Run `cargo check` once for every range of compilers the package's gates tell apart, with "
      "tolvane answering as a compiler of that range.");
  check_cmd->add_option("--manifest-path", check.manifest_path, "Path to Cargo.toml");
  // A vector option would take several values after one flag. With that turned off, `-p a b` names
  // the package `a` and leaves `b` for the positional `CARGO_ARGS`; another package needs its own
  // `-p`.
  check_cmd
      ->add_option("-p,--package", check.packages,
                   "Check only this member of the workspace (repeatable)")
      ->allow_extra_args(false);
  check_cmd->add_option("--format", check_format, "Output format: human or json")
      ->check(CLI::IsMember({"human", "json"}));
  check_cmd->add_flag("--clippy", check.clippy,
                      "Run `cargo clippy` instead, with the MSRV of each range its oldest "
                      "compiler, so that `incompatible_msrv` reports std APIs too new for it");
  check_cmd->add_flag("--toolchains", check.toolchains,
                      "Check each range on one of rustup's toolchains whose version lies in it, "
                      "with its own cargo, where there is one; pretend for the rest");
  // Limited to one value per flag for the same reason as `-p`: a further word after the path
  // belongs to cargo's arguments.
  check_cmd
      ->add_option("--rustc", check.rustcs,
                   "A compiler to check the range its version lies in on, with the cargo beside "
                   "it (repeatable); as --toolchains without rustup's toolchains")
      ->allow_extra_args(false);
  check_cmd->add_option("CARGO_ARGS", check.cargo_args,
                        "After `--`: arguments for every cargo run, such as `--features x`");
  check_cmd->footer(
      "Each range is built in its own target directory, target/tolvane-check/<compiler>, so a "
      "second run is incremental; the dependencies from a registry that do not depend on "
      "tolvane are built once, by the first range, and linked into the others. Target "
      "selections after `--` (--lib, --tests, ...) replace --all-targets. Only tolvane's answers "
      "change from range to range: the compiler is today's, so what an old compiler itself "
      "would reject (language features, library APIs, its bugs) is not seen; for std APIs, "
      "--clippy has clippy's `incompatible_msrv` judge each range by its oldest release, and "
      "--toolchains (or --rustc PATH) checks a range on a real compiler inside it where one is "
      "installed, with the cargo beside it and --locked.\n\n"
      "Exit status: 0 when every range passes, 1 when one fails (on errors; warnings only under "
      "-D warnings), 2 on a usage error or when cargo cannot run.\n\n"
      "Example, for rust-version 1.56, a `before(1.60)` fn with a type error, its `since(1.60)` "
      "twin and a `nightly` gate:\n"
      "  $ cargo tolvane check\n"
      "  stable 1.56 to 1.59 (as rustc 1.59.0): failed\n"
      "      to see it: TOLVANE_PRETEND_RUSTC_VERSION='rustc 1.59.0 (000000000 2022-02-24)' "
      "cargo check --all-targets -p pkg --target-dir .../target/tolvane-check/1.59.0\n"
      "  stable 1.60 on (as rustc 1.95.0): ok\n"
      "  nightly 2021-07-22 to 2022-01-20, dev 1.56 to 1.59 (as rustc 1.56.0-nightly of "
      "2021-07-29): failed\n"
      "      ...\n"
      "  nightly from 2022-01-06, dev 1.60 on (as rustc 1.60.0-nightly of 2022-01-13): ok\n"
      "  src/lib.rs:8:31: error[E0308]: mismatched types\n"
      "      in stable 1.56 to 1.59 (as rustc 1.59.0), nightly 2021-07-22 to 2022-01-20, dev 1.56 "
      "to 1.59 (...)\n"
      "  tolvane check: 4 ranges, 2 failed\n"
      "  $ cargo tolvane check --clippy -- --features serde");

  // A word where the subcommand goes that names none: the subcommands, and the one meant.
  const std::vector<std::string> subcommands{"eval", "audit", "check"};
  // Tested before CLI11 parses, so that the message can suggest a name. A first argument with a
  // leading `-`, such as `--help`, is left to CLI11, and so is a command line without arguments.
  if (args.size() > 1 && args[1][0] != '-' &&
      std::find(subcommands.begin(), subcommands.end(), args[1]) == subcommands.end()) {
    // An empty result means that there is no name to suggest, and the question is left out of the
    // message.
    std::string meant = tolvane::suggest::nearest(args[1], subcommands);
    std::cerr << "error: `" << args[1] << "` is not a subcommand of tolvane"
              << (meant.empty() ? "" : "; did you mean `" + meant + "`?")
              << "\nThe subcommands: eval, audit, check (see tolvane --help)\n";
    return 2;
  }
  try {
    app.parse(int(args.size()), args.data());
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for `--help` and `--version` too; `exit` prints their text and gives 0. Its
    // other codes vary with the kind of error and all become 2, the status that the help texts
    // give for usage errors.
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  // Read once, here: every part below takes today's date as given.
  const tolvane::Date today = tolvane::time::today();
  eval.today = today;
  check.today = today;
  audit.today = today;
  // `eval` and `check` return from here on their own, so the tests on `--fix` and the format below
  // concern `audit` alone.
  if (eval_cmd->parsed()) return tolvane::eval::run(eval, std::cout, std::cerr);
  if (check_cmd->parsed()) {
    check.json = check_format == "json";
    return tolvane::check::run(check, std::cout, std::cerr);
  }
  // Both flags change only how a rewrite is done; without `--fix` they are refused rather than
  // silently ignored.
  if ((dry_run || allow_dirty) && !fix) {
    std::cerr << "error: --dry-run and --allow-dirty go with --fix\n";
    return 2;
  }
  audit.deny_warnings = !deny.empty();
  // Anything but `json` and `sarif` is `human` here, as the parser let no other word through.
  audit.format = format == "json"    ? tolvane::report::Format::Json
                 : format == "sarif" ? tolvane::report::Format::Sarif
                                     : tolvane::report::Format::Human;
  if (!fix) return tolvane::audit::run(audit, std::cout, std::cerr);
  // Filled by position, so the order must match the fields of `fix::Options`. `dry_run` and
  // `allow_dirty` are both `bool`: exchanging them would still compile, and `--dry-run` would no
  // longer ask for a preview.
  tolvane::fix::Options options{audit.manifest_path, audit.packages, audit.format,
                                audit.deny_warnings, dry_run,        allow_dirty,
                                audit.today};
  return tolvane::fix::run(options, std::cout, std::cerr);
}

}  // namespace

// Running out of memory in `run` ends with a message and status 1 instead of an abort; other types
// of exception are not caught here.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "error: tolvane ran out of memory\n";
    return 1;
  }
}
