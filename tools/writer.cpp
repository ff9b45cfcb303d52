/*
 * Replaces a set of files through temporary siblings, leaving the irreversible step for last.
 * write_all first resolves and checks every target, then has write_new put each new text beside
 * its file, and only then renames them into place. The passes share the ready list, whose entries
 * line up with the changes once the first pass ends without errors. A failure before the renames
 * leaves the originals untouched; one during them leaves the earlier files replaced.
 */
#include "tools/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "tools/file.h"

namespace tolvane::writer {

namespace fs = std::filesystem;

std::string check_within(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return "cannot resolve " + root.string() + ": " + ec.message();
  fs::path real = fs::canonical(path, ec);
  if (ec) return "cannot resolve " + path.string() + ": " + ec.message();
  auto rel = real.lexically_relative(real_root);
  // With root /a/p, a link that resolves to /a/q/x.rs gives "../q/x.rs" and is refused. Both sides
  // are canonical, so a link in the root's own path does not upset the comparison.
  if (rel.empty() || rel.native().rfind("..", 0) == 0 || rel.is_absolute()) {
    return path.string() + " leads to " + real.string() + ", outside the package; not written";
  }
  struct stat st {};
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return path.string() + " is not a regular file; not written";
  }
  return {};
}

namespace {

// Writes `text` to the new file `tmp` with `mode`; empty on success, else why.
std::string write_new(const fs::path& tmp, std::string_view text, mode_t mode) {
  // O_EXCL makes this fail when the name already exists, and the early return then leaves that
  // existing file alone.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  std::string why;
  while (why.empty() && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = std::strerror(errno);
    } else {
      done += size_t(n);
    }
  }
  // The umask may have cleared bits at open: 0664 under umask 022 gives 0644, so the mode is set
  // again. The fsync comes before the caller's rename, so that the new name does not reach the
  // disk ahead of its text.
  if (why.empty() && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) why = std::strerror(errno);
  if (close(fd) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) unlink(tmp.c_str());
  return why;
}

}  // namespace

std::vector<std::string> write_all(const std::vector<Change>& changes, size_t* written) {
  *written = 0;
  struct Ready {
    fs::path real;
    fs::path tmp;
    // The same file as an earlier change, reached by another path.
    bool alias = false;
  };
  std::vector<std::string> errors;
  std::vector<Ready> ready;
  // Every file first: inside its package, writable by the user.
  for (const Change& c : changes) {
    if (std::string why = check_within(c.root, c.path); !why.empty()) {
      errors.push_back(why);
      continue;
    }
    std::error_code ec;
    fs::path real = fs::canonical(c.path, ec);
    if (ec) {
      errors.push_back("cannot resolve " + c.shown + ": " + ec.message());
    } else if (faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0) {
      // A rename needs write permission on the directory, not on the file, so without this check
      // it could replace a read-only file.
      errors.push_back(c.shown + " is read-only (" + std::strerror(errno) + "); not written");
    } else {
      ready.push_back({real, {}});
      for (size_t i = 0; i + 1 < ready.size(); ++i) {
        if (ready[i].real != real) continue;
        if (changes[i].after != c.after) {
          errors.push_back(c.shown + " is " + changes[i].shown +
                           ", fixed differently; not written");
        }
        ready.back().alias = true;
      }
    }
  }
  auto discard = [&](size_t from) {
    for (size_t i = from; i < ready.size(); ++i) {
      if (!ready[i].tmp.empty()) unlink(ready[i].tmp.c_str());
    }
  };
  if (!errors.empty()) return errors;
  // Every new text beside its file.
  for (size_t i = 0; i < changes.size(); ++i) {
    if (ready[i].alias) continue;
    struct stat st {};
    fs::path& real = ready[i].real;
    if (stat(real.c_str(), &st) != 0) {
      errors.push_back("cannot read " + changes[i].shown + ": " + std::strerror(errno));
      break;
    }
    // A rename cannot cross file systems, hence the same directory: for src/lib.rs and process 42
    // the name is src/.lib.rs.tolvane-42.tmp.
    fs::path tmp = real.parent_path() / ("." + real.filename().string() + ".tolvane-" +
                                         std::to_string(getpid()) + ".tmp");
    std::string why = write_new(tmp, changes[i].after, st.st_mode & 07777);
    if (!why.empty()) {
      std::string dir = fs::path(changes[i].shown).parent_path().string();
      errors.push_back("cannot write " + changes[i].shown + ": cannot create a file in " +
                       (dir.empty() ? "." : dir) + ": " + why);
      break;
    }
    // Recorded only on success: after a failure, discard must not unlink a name that this call may
    // not have created.
    ready[i].tmp = tmp;
  }
  if (!errors.empty()) {
    discard(0);
    return errors;
  }
  // Then the renames, each file checked once more just before its own.
  for (size_t i = 0; i < changes.size(); ++i) {
    if (ready[i].alias) {
      // The earlier change with the same real path has a lower index, so its rename, with the same
      // text, is already done.
      ++*written;
      continue;
    }
    std::optional<std::string> now = file::read_regular(ready[i].real);
    std::string why;
    if (!now || *now != changes[i].before) {
      why = changes[i].shown + " changed since it was read; not written";
    } else if (rename(ready[i].tmp.c_str(), ready[i].real.c_str()) != 0) {
      why = "cannot write " + changes[i].shown + ": " + std::strerror(errno);
    }
    if (!why.empty()) {
      errors.push_back(why);
      discard(i);
      return errors;
    }
    ready[i].tmp.clear();
    ++*written;
  }
  return errors;
}

}  // namespace tolvane::writer
