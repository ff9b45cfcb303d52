/*
 * Carries compiled dependencies from one cargo target directory to another, leaving out those that
 * depend on the plug-in. shareable asks `cargo metadata` for the package graph and hands it to
 * shared_units, which gives the names of the units that qualify; seed takes such a set, walks the
 * old directory and links over the entries that is_unit_of matches. drop_plug_in_caches stands
 * apart and deletes incremental caches inside one target directory. File system errors on single
 * entries are passed over.
 */
#include "tools/target_dir.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "tools/cargo.h"
#include "tools/process.h"

namespace tolvane::target_dir {

namespace fs = std::filesystem;

std::set<std::string> shared_units(const cargo::Metadata& metadata, std::string_view plug_in) {
  std::set<std::string> out;
  // Without a resolve the graph is unknown, so nothing is offered for sharing.
  if (!metadata.resolved) return out;
  // Each package's dependencies, and whether it reaches the plug-in.
  std::map<std::string, std::vector<std::string>> deps;
  for (const auto& [id, list] : metadata.nodes) {
    std::vector<std::string>& d = deps[id];
    d.insert(d.end(), list.begin(), list.end());
  }
  std::map<std::string, const cargo::Package*> by_id;
  for (const cargo::Package& p : metadata.packages) by_id[p.id] = &p;
  std::map<std::string, bool> reaches;
  // Depth-first with an explicit stack; a package is settled once all its dependencies are.
  for (const auto& [root, unused] : deps) {
    std::vector<std::pair<std::string, size_t>> stack{{root, 0}};
    while (!stack.empty()) {
      // These refer into `stack`, and emplace_back below may move its elements, so that path must
      // go straight to `continue` without using them again.
      auto& [id, next] = stack.back();
      // A root already settled as a dependency of an earlier root is dropped here.
      if (reaches.count(id) != 0) {
        stack.pop_back();
        continue;
      }
      const std::vector<std::string>& d = deps[id];
      if (next < d.size()) {
        const std::string& child = d[next++];
        if (reaches.count(child) == 0) stack.emplace_back(child, 0);
        continue;
      }
      auto pkg = by_id.find(id);
      // A package reaches the plug-in when it is the plug-in or when a dependency reaches it;
      // `next` has passed every child by now, so `reaches` holds them all.
      bool r = pkg != by_id.end() && pkg->second->name == plug_in;
      for (const std::string& child : d) r = r || reaches[child];
      reaches[id] = r;
      stack.pop_back();
    }
  }
  for (const auto& [id, pkg] : by_id) {
    if (!pkg->from_source || reaches[id]) continue;
    std::string name = pkg->name;
    // Cargo names some entries after the package, dashes kept, and others after the crate, with
    // underscores, so `proc-macro2` goes in as `proc-macro2` and `proc_macro2`.
    out.insert(name);
    std::replace(name.begin(), name.end(), '-', '_');
    out.insert(name);
    for (const cargo::Package::Target& t : pkg->targets) {
      std::string crate = t.name;
      // A build script's units are named after its package.
      if (crate == "build-script-build") continue;
      std::replace(crate.begin(), crate.end(), '-', '_');
      out.insert(crate);
    }
  }
  return out;
}

bool is_unit_of(std::string_view entry, const std::set<std::string>& units) {
  // The hash follows the last dash; names can hold dashes too, so `proc-macro2-1a2b` has to give
  // `proc-macro2`.
  size_t dash = entry.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  std::string stem(entry.substr(0, dash));
  // The whole stem is tried first, so `libc-1a2b` matches `libc`; `libserde-1a2b.rlib` matches
  // `serde` once `lib` is cut off.
  if (units.count(stem) != 0) return true;
  return stem.compare(0, 3, "lib") == 0 && units.count(stem.substr(3)) != 0;
}

std::set<std::string> shareable(const std::string& manifest_path) {
  std::vector<std::string> argv{cargo::program(), "metadata", "--format-version", "1", "--offline"};
  if (!manifest_path.empty()) {
    argv.push_back("--manifest-path");
    argv.push_back(manifest_path);
  }
  std::optional<process::Output> metadata = process::run(argv, true);
  // Any failure gives an empty set, with which seed takes no units.
  if (!metadata || metadata->status != 0) return {};
  std::optional<cargo::Metadata> meta = cargo::read_metadata(metadata->out);
  if (!meta) return {};
  return shared_units(*meta, "tolvane");
}

bool seed(const fs::path& from, const fs::path& to, const std::set<std::string>& units) {
  std::error_code ec;
  fs::create_directories(to, ec);
  // This is the one failure that gives false; later errors only skip the entry or folder
  // concerned.
  if (ec) return false;
  // Each folder to walk, whether it is inside a taken unit, and its depth below `from`: the
  // units' folders sit at `debug/deps` or `<target>/debug/deps`.
  struct Folder {
    fs::path path;
    bool inside;
    int depth;
  };
  std::vector<Folder> stack{{from, false, 0}};
  while (!stack.empty()) {
    Folder dir = stack.back();
    stack.pop_back();
    const fs::path kind = dir.path.filename();
    const bool units_folder =
        !dir.inside && (kind == "deps" || kind == ".fingerprint" || kind == "build");
    for (fs::directory_iterator it(dir.path, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code type_ec;
      const bool link = it->is_symlink(type_ec);
      // is_directory follows links, so links are ruled out first, or the walk would enter what
      // they point to.
      const bool is_dir = !link && it->is_directory(type_ec);
      // Once a unit's folder is taken, all that lies below it is taken whatever its name.
      const bool unit = dir.inside || (units_folder && is_unit_of(p.filename().string(), units));
      // Outside the units' folders only the folders that lead to them.
      if (!unit && (units_folder || !is_dir || dir.depth > 2 || p.filename() == "incremental")) {
        continue;
      }
      fs::path dest = to / fs::relative(p, from, type_ec);
      if (is_dir) {
        // Made before the folder is pushed, so the parent exists when its entries are linked.
        fs::create_directory(dest, type_ec);
        stack.push_back({p, unit, dir.depth + 1});
      } else if (link) {
        fs::copy_symlink(p, dest, type_ec);
      } else {
        // A hard link avoids copying the data but works only within one file system, hence the
        // fallback. A file already at `dest` stays as it is, since both calls fail on it.
        fs::create_hard_link(p, dest, type_ec);
        if (type_ec) fs::copy_file(p, dest, type_ec);
      }
    }
  }
  return true;
}

void drop_plug_in_caches(const fs::path& target_dir) {
  std::error_code ec;
  // Holds the entries of both levels, as a profile sits at `debug` or `<target>/debug`; those
  // without an `incremental` folder fail to open below and are skipped.
  std::vector<fs::path> profiles;
  for (fs::directory_iterator it(target_dir, ec), end; !ec && it != end; it.increment(ec)) {
    profiles.push_back(it->path());
    std::error_code inner;
    for (fs::directory_iterator jt(it->path(), inner); !inner && jt != end; jt.increment(inner)) {
      profiles.push_back(jt->path());
    }
  }
  for (const fs::path& p : profiles) {
    std::error_code inner;
    for (fs::directory_iterator it(p / "incremental", inner), end; !inner && it != end;
         it.increment(inner)) {
      // The eight characters include the dash, so the cache of a crate named `tolvane_x` is kept.
      if (it->path().filename().string().compare(0, 8, "tolvane-") != 0) continue;
      // A separate code, so that a failed removal does not end the loop, which stops on `inner`.
      std::error_code removed;
      fs::remove_all(it->path(), removed);
    }
  }
}

}  // namespace tolvane::target_dir
