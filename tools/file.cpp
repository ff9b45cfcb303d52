/*
 * Reads a whole file into memory after checking through the open descriptor that it is a regular
 * file.
 */
#include "tools/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane::file {

std::optional<std::string> read_regular(const std::filesystem::path& path, std::string* why) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  // Checking the descriptor, not the path, ensures the file tested is the one read, even if the
  // path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    close(fd);
    return std::nullopt;
  }
  std::string text;
  // The size is only a hint; the loop reads until `read` returns 0, so a file that grows is still
  // read to its end.
  text.reserve(size_t(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
  }
  close(fd);
  return text;
}

std::optional<std::string> read_regular(const std::filesystem::path& path) {
  std::string why;
  return read_regular(path, &why);
}

}  // namespace tolvane::file
