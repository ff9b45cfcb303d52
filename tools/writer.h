// Writing rewritten sources back: every file or, as far as the system allows, none, and only
// inside the package it belongs to.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::writer {

// Empty when the file at `path`, once every symbolic link is resolved, is a regular file inside
// `root`; else why it may not be written.
std::string check_within(const std::filesystem::path& root, const std::filesystem::path& path);

// One file to rewrite: `before` is the text it was read with.
struct Change {
  // The package the file belongs to: it is written only inside it.
  std::filesystem::path root;
  std::filesystem::path path;
  // How messages name it.
  std::string shown;
  std::string before;
  std::string after;
};

// Writes every change or, as far as the system allows, none: first every file is checked (inside
// its package, once every symbolic link is resolved; a regular file the user may write), then
// every new text goes to a new file beside its file, keeping its permissions; only then are they
// renamed over their files, each after checking that the file still holds the text it was read
// with. Stops at the first failure, removing the new files not yet renamed. The messages, each
// naming its file; empty on success. `written` counts the files replaced.
std::vector<std::string> write_all(const std::vector<Change>& changes, size_t* written);

}  // namespace tolvane::writer
