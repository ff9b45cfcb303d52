/*
 * Checks which units ranges may share, in two steps that `shared_units` and `is_unit_of` take in
 * turn: names are picked from a dependency graph, then directory entries are matched against such
 * names. The graph is written out as metadata text, so the picked names depend on nothing
 * installed. The second test uses its own set of names and does not rest on the result of the
 * first.
 */
#include "tools/target_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tolvane::target_dir {
namespace {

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

TEST(TargetDir, SharedUnitsAreTheRegistrysThatDoNotReachThePlugIn) {
  std::set<std::string> units = shared_units(*cargo::read_metadata(kMetadata), "tolvane");
  std::string shown;
  // A set iterates in byte order and `-` sorts before `_`, so `serde-json` comes ahead of
  // `serde_json` in the joined string.
  for (const std::string& u : units) shown += u + " ";
  // `glue` comes from the registry but is left out because it depends on `tv`; `app` and `local`
  // have no source. `serde-json` appears twice, once as the package and once as its crate name.
  EXPECT_EQ(shown, "serde serde-json serde_json ");
  EXPECT_TRUE(shared_units(*cargo::read_metadata(R"({"packages": []})"), "tolvane").empty());
}

TEST(TargetDir, EntriesOfUnits) {
  // `libc` itself begins with `lib`: `liblibc-…` matches once that prefix is taken off, but
  // `libc-….d` must match with it left on. `serde_derive` shows that a shared beginning is not
  // enough, and `serde` and `-serde` lack the hash or the name around the hyphen.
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

}  // namespace
}  // namespace tolvane::target_dir
