// Reading the files the audit looks at and the fixer rewrites.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::file {

// The bytes of the file at `path` (symbolic links followed), or nothing with `*why` set. Only a
// regular file is read: a FIFO, a device or a directory is "not a regular file", found without
// waiting for a writer or reading a stream that never ends.
std::optional<std::string> read_regular(const std::filesystem::path& path, std::string* why);

// The bytes of the regular file at `path`, as above, or nothing.
std::optional<std::string> read_regular(const std::filesystem::path& path);

}  // namespace tolvane::file
