// The `tolvane` command: the plug-in's selectors outside the compiler.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "tools/audit.h"
#include "tools/eval.h"

int main(int argc, char** argv) {
  CLI::App app{"Compiler-version selectors of the tolvane plug-in, outside the compiler."};
  app.name("tolvane");
  app.require_subcommand(1);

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

  tolvane::audit::Options audit;
  std::string format = "human";
  CLI::App* audit_cmd = app.add_subcommand(
      "audit",
      "Report malformed selectors and selectors that are constant over every compiler the "
      "package supports (its rust-version on).");
  audit_cmd->add_option("--manifest-path", audit.manifest_path, "Path to Cargo.toml");
  audit_cmd->add_option("--format", format, "Output format")
      ->check(CLI::IsMember({"human", "json"}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  if (eval_cmd->parsed()) return tolvane::eval::run(eval, std::cout, std::cerr);
  audit.format = format == "json" ? tolvane::audit::Format::Json : tolvane::audit::Format::Human;
  return tolvane::audit::run(audit, std::cout, std::cerr);
}
