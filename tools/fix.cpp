#include "tools/fix.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>

#include "tools/diff.h"
#include "tools/edits.h"
#include "tools/judge.h"
#include "tools/process.h"
#include "tools/workspace.h"
#include "tools/writer.h"

namespace tolvane::fix {

namespace fs = std::filesystem;

namespace {

// Whether git has uncommitted changes to `file`, or does not track it at all. Nothing when
// `file` is in no git work tree.
std::optional<bool> dirty(const fs::path& file) {
  std::vector<std::string> argv{
      "git",       "-C", file.parent_path().string(), "status", "--porcelain",
      "--ignored", "--", file.filename().string()};
  std::optional<process::Output> status = process::run(argv, true);
  if (!status || status->status != 0) return std::nullopt;
  return !status->out.empty();
}

// The names of the plug-in's crate in a file that the members `owned_by` compile: those that
// are the crate for every one of them, so that a path from one names no import.
std::vector<std::string> common_crates(const std::vector<size_t>& owned_by,
                                       const std::vector<workspace::Member>& members) {
  std::vector<std::string> crates = members[owned_by.front()].crate_names.crates;
  for (size_t k : owned_by) {
    const std::vector<std::string>& theirs = members[k].crate_names.crates;
    crates.erase(std::remove_if(crates.begin(), crates.end(),
                                [&](const std::string& c) {
                                  return std::find(theirs.begin(), theirs.end(), c) == theirs.end();
                                }),
                 crates.end());
  }
  return crates;
}

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
  std::optional<workspace::Workspace> loaded =
      workspace::load(options.manifest_path, options.packages, err);
  if (!loaded) return 2;
  const fs::path& root = loaded->root;
  const std::vector<workspace::Member>& members = loaded->members;
  const std::map<fs::path, std::vector<size_t>>& owners = loaded->owners;
  std::vector<report::Finding> findings;
  for (const auto& [dir, why] : loaded->unlisted) findings.push_back(report::unreadable(dir, why));
  size_t checked = 0;
  size_t fixed_files = 0;
  size_t fixed_gates = 0;
  bool fix_failed = false;
  std::string shown_diff;
  // The rewritten files, written only once every one of them may be.
  struct Write {
    fs::path file;
    fs::path package_dir;
    std::string path;
    std::string before;
    std::string text;
    std::vector<report::Finding> left;
    size_t gates;
  };
  std::vector<Write> writes;

  for (const auto& [file, owned_by] : owners) {
    std::string path = workspace::shown_path(file, root);
    try {
      judge::Source source;
      const lexer::Edition edition = members[owned_by.front()].edition;
      if (!judge::read_source(file, path, edition, source, findings)) continue;
      ++checked;
      const std::string& text = source.text;
      judge::Judged judged =
          judge::owned_file(source.map, source.id, source.tokens, file, path, owned_by, members);
      findings.insert(findings.end(), judged.findings.begin(), judged.findings.end());
      if (judged.constants.empty()) continue;
      const std::vector<std::string> crates = common_crates(owned_by, members);
      // An import goes with its last use only if no other file of a package that compiles this
      // one has the name.
      const fs::path& here = file;
      const std::vector<size_t>& compiled_by = owned_by;
      auto named_elsewhere = [&](std::string_view name) {
        for (const auto& [other, other_owners] : owners) {
          if (other == here) continue;
          bool shared = false;
          for (size_t k : other_owners) {
            shared =
                shared || std::find(compiled_by.begin(), compiled_by.end(), k) != compiled_by.end();
          }
          if (shared && edits::has_name(other, members[other_owners.front()].edition, name, crates))
            return true;
        }
        return false;
      };
      edits::Context context;
      context.crates = crates;
      context.selectors = std::move(judged.selectors);
      context.named_elsewhere = named_elsewhere;
      edits::Plan plan =
          edits::plan(source.map, source.id, source.tokens, text, judged.constants, context);
      for (const std::string& s : plan.skipped) err << "note: " << path << ":" << s << "\n";
      if (!plan.error.empty()) {
        err << "error: " << path << ": " << plan.error << "\n";
        fix_failed = true;
        continue;
      }
      if (plan.edits.empty()) continue;
      if (options.dry_run) {
        shown_diff += diff::unified_diff(path, text, plan.edits);
        continue;
      }
      std::string after = diff::apply(text, plan.edits);
      // A file written only inside a package that compiles it, or else inside the workspace.
      fs::path package_dir = root;
      for (size_t k : owned_by) {
        if (writer::check_within(members[k].dir, file).empty()) package_dir = members[k].dir;
      }
      // Once written, what is left to report is what the new text holds.
      std::vector<report::Finding> left = std::move(judged.findings);
      lexer::SourceMap after_map;
      uint32_t after_id = after_map.add_file(path, after);
      Result<std::vector<lexer::Token>> after_tokens =
          lexer::lex_tokens(after_map, after_id, edition);
      if (after_tokens.ok()) {
        left = judge::owned_file(after_map, after_id, after_tokens.value(), file, path, owned_by,
                                 members)
                   .findings;
      }
      writes.push_back(
          Write{file, package_dir, path, text, std::move(after), std::move(left), plan.gates});
    } catch (const std::bad_alloc&) {
      findings.push_back(report::unreadable(path, "out of memory"));
    }
  }
  if (!options.allow_dirty) {
    for (const Write& w : writes) {
      std::optional<bool> d = dirty(w.file);
      if (!d || *d) {
        err << "error: " << w.path
            << (d ? " has uncommitted changes" : " is not in a git work tree")
            << " (commit first, or pass --allow-dirty)\n";
        fix_failed = true;
      }
    }
  }
  // Nothing is written unless everything may be.
  if (fix_failed && !writes.empty()) {
    err << "error: nothing fixed\n";
    writes.clear();
  }
  std::vector<writer::Change> changes;
  for (const Write& w : writes)
    changes.push_back({w.package_dir, w.file, w.path, w.before, w.text});
  std::vector<std::string> write_errors = writer::write_all(changes, &fixed_files);
  for (const std::string& why : write_errors) err << "error: " << why << "\n";
  if (!write_errors.empty()) {
    fix_failed = true;
    err << "error: " << (fixed_files == 0 ? "nothing fixed" : "the other files are not written")
        << "\n";
  }
  for (size_t i = 0; i < fixed_files; ++i) {
    const Write& w = writes[i];
    fixed_gates += w.gates;
    // What was fixed is no longer there to report; what was not, still is.
    findings.erase(
        std::remove_if(findings.begin(), findings.end(),
                       [&](const report::Finding& f) { return f.diagnostic.path == w.path; }),
        findings.end());
    findings.insert(findings.end(), w.left.begin(), w.left.end());
  }
  report::sort(findings);
  if (options.deny_warnings) report::deny_warnings(findings);
  // Machine-readable output goes to stdout; messages meant for people go to stderr, as rustc's
  // and clippy's do.
  if (options.dry_run) {
    out << shown_diff;
  } else if (options.format == report::Format::Json) {
    out << report::to_json(findings);
  } else if (options.format == report::Format::Sarif) {
    out << report::to_sarif(findings, root.string());
  }
  if (options.format == report::Format::Human) err << report::human(findings, checked);
  if (!options.dry_run) {
    err << "tolvane audit --fix: " << fixed_gates << (fixed_gates == 1 ? " gate" : " gates")
        << " removed in " << fixed_files << (fixed_files == 1 ? " file" : " files") << "\n";
  }
  return report::errors(findings) > 0 || fix_failed ? 1 : 0;
}

}  // namespace tolvane::fix
