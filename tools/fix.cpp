#include "tools/fix.h"

#include <algorithm>
#include <filesystem>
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

// A rewritten file, written only once every one of them may be.
struct Write {
  fs::path file;
  // The package directory it is written inside.
  fs::path package_dir;
  std::string path;
  std::string before;
  std::string text;
  // What the new text still holds to report.
  std::vector<report::Finding> left;
  size_t gates;
};

// What fixing one file comes to: its diff under --dry-run, else the write, or neither when the
// plan has no edits; false, after a message, when its edits cannot all be made.
struct Fixed {
  bool ok = true;
  std::string diff;
  std::optional<Write> write;
};

// Fixes `file` of `ws` (shown as `path`), which the members `owned_by` compile, lexed as
// `source`, where `judged` found the constant uses; what is left is judged again as of `today`.
Fixed fix_file(const workspace::Workspace& ws, const fs::path& file,
               const std::vector<size_t>& owned_by, const std::string& path,
               const judge::Source& source, judge::Judged judged, bool dry_run, Date today,
               std::ostream& err) {
  const std::vector<workspace::Member>& members = ws.members;
  const std::vector<std::string> crates = common_crates(owned_by, members);
  // An import goes with its last use only if no other file of a package that compiles this one
  // has the name.
  auto named_elsewhere = [&](std::string_view name) {
    for (const auto& [other, other_owners] : ws.owners) {
      if (other == file) continue;
      bool shared = false;
      for (size_t k : other_owners) {
        shared = shared || std::find(owned_by.begin(), owned_by.end(), k) != owned_by.end();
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
  const std::string& text = source.text;
  edits::Plan plan =
      edits::plan(source.map, source.id, source.tokens, text, judged.constants, context);
  for (const std::string& s : plan.skipped) err << "note: " << path << ":" << s << "\n";
  Fixed fixed;
  if (!plan.error.empty()) {
    err << "error: " << path << ": " << plan.error << "\n";
    fixed.ok = false;
    return fixed;
  }
  if (plan.edits.empty()) return fixed;
  if (dry_run) {
    fixed.diff = diff::unified_diff(path, text, plan.edits);
    return fixed;
  }
  std::string after = diff::apply(text, plan.edits);
  // A file written only inside a package that compiles it, or else inside the workspace.
  fs::path package_dir = ws.root;
  for (size_t k : owned_by) {
    if (writer::check_within(members[k].dir, file).empty()) package_dir = members[k].dir;
  }
  // Once written, what is left to report is what the new text holds.
  std::vector<report::Finding> left = std::move(judged.findings);
  lexer::SourceMap after_map;
  uint32_t after_id = after_map.add_file(path, after);
  Result<std::vector<lexer::Token>> after_tokens =
      lexer::lex_tokens(after_map, after_id, members[owned_by.front()].edition);
  if (after_tokens.ok()) {
    left = judge::owned_file(after_map, after_id, after_tokens.value(), file, path, owned_by,
                             members, today)
               .findings;
  }
  fixed.write = Write{file, package_dir, path, text, std::move(after), std::move(left), plan.gates};
  return fixed;
}

// Writes every one of `writes` or, as far as the system allows, none: none when `failed` is
// already set, or when one is dirty in git and `allow_dirty` is not. The files written, in
// order; `failed` is set, after a message, when not all of them are.
size_t write_all(const std::vector<Write>& writes, bool allow_dirty, bool& failed,
                 std::ostream& err) {
  if (!allow_dirty) {
    for (const Write& w : writes) {
      std::optional<bool> d = dirty(w.file);
      if (!d || *d) {
        err << "error: " << w.path
            << (d ? " has uncommitted changes" : " is not in a git work tree")
            << " (commit first, or pass --allow-dirty)\n";
        failed = true;
      }
    }
  }
  // Nothing is written unless everything may be.
  if (failed) {
    if (!writes.empty()) err << "error: nothing fixed\n";
    return 0;
  }
  std::vector<writer::Change> changes;
  for (const Write& w : writes)
    changes.push_back({w.package_dir, w.file, w.path, w.before, w.text});
  size_t written = 0;
  std::vector<std::string> write_errors = writer::write_all(changes, &written);
  for (const std::string& why : write_errors) err << "error: " << why << "\n";
  if (!write_errors.empty()) {
    failed = true;
    err << "error: " << (written == 0 ? "nothing fixed" : "the other files are not written")
        << "\n";
  }
  return written;
}

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
  std::optional<workspace::Workspace> ws =
      workspace::load(options.manifest_path, options.packages, err);
  if (!ws) return 2;
  std::vector<report::Finding> findings;
  bool failed = false;
  std::string shown_diff;
  std::vector<Write> writes;
  const size_t checked = judge::each_file(
      *ws, options.today, findings,
      [&](const fs::path& file, const std::vector<size_t>& owned_by, const std::string& path,
          const judge::Source& source, judge::Judged judged) {
        Fixed fixed = fix_file(*ws, file, owned_by, path, source, std::move(judged),
                               options.dry_run, options.today, err);
        failed = failed || !fixed.ok;
        shown_diff += fixed.diff;
        if (fixed.write) writes.push_back(std::move(*fixed.write));
      });
  const size_t fixed_files = write_all(writes, options.allow_dirty, failed, err);
  size_t fixed_gates = 0;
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
  if (options.dry_run) {
    // The diff takes the place of the machine-readable output.
    out << shown_diff;
    if (options.format == report::Format::Human) err << report::human(findings, checked);
  } else {
    report::print(findings, options.format, ws->root.string(), checked, out, err);
    err << "tolvane audit --fix: " << fixed_gates << (fixed_gates == 1 ? " gate" : " gates")
        << " removed in " << fixed_files << (fixed_files == 1 ? " file" : " files") << "\n";
  }
  return report::errors(findings) > 0 || failed ? 1 : 0;
}

}  // namespace tolvane::fix
