/*
 * Starts child programs with their output sent into pipes, reads the pipes until they close, and
 * only then collects the exit status. For a single child, run blocks through all of this; in a
 * Pool, start adds an entry to running_ and wait polls the open pipes until one entry has both
 * closed, then removes it. A Jobserver must be opened before makeflags is called, since the text
 * carries its descriptor numbers. The remaining functions build a child's environment and quote
 * words for a shell.
 */
#include "tools/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

extern char** environ;

namespace tolvane::process {

namespace {

enum class Stderr : uint8_t { Pass, Discard, Capture };

// Starts `argv` with `env` (null: this process's) and its standard output into a new pipe,
// whose reading end goes to `*out_fd`, its standard error as `err` says (a pipe's reading end to
// `*err_fd` for Capture). The child's pid, or -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, char* const* env, Stderr err, int* out_fd,
            int* err_fd) {
  if (argv.empty()) return -1;
  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children: a writing end held by a second child
  // would delay end of file here until that child ended too. The dup2 copy does not carry the
  // flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (err == Stderr::Capture && pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  if (err == Stderr::Capture)
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (err == Stderr::Discard) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc =
      posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env != nullptr ? env : environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own writing ends must go, or its reads would never see end of file.
  close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    return -1;
  }
  *out_fd = out_pipe[0];
  if (err == Stderr::Capture) *err_fd = err_pipe[0];
  return pid;
}

// The exit status of `pid` once it ends: -1 when a signal ended it; nothing when it cannot be
// waited for.
std::optional<int> reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::optional<Output> run(const std::vector<std::string>& argv, bool quiet) {
  int fd = -1;
  pid_t pid = spawn(argv, nullptr, quiet ? Stderr::Discard : Stderr::Pass, &fd, nullptr);
  if (pid < 0) return std::nullopt;
  Output result;
  char buf[65536];
  // Reading comes before reaping, since a child blocked on a full pipe would never exit.
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  std::optional<int> status = reap(pid);
  if (!status) return std::nullopt;
  result.status = *status;
  return result;
}

// The reading ends close before the wait, so a child still writing gets SIGPIPE or EPIPE and does
// not block forever on a pipe nobody empties.
Pool::~Pool() {
  for (Running& r : running_) {
    if (r.out_fd >= 0) close(r.out_fd);
    if (r.err_fd >= 0) close(r.err_fd);
    reap(r.pid);
  }
}

bool Pool::start(size_t id, const Command& command) {
  std::vector<char*> env;
  for (const std::string& e : command.env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  Running r{id, -1, -1, -1, {}};
  r.pid = spawn(command.argv, env.data(), Stderr::Capture, &r.out_fd, &r.err_fd);
  if (r.pid < 0) return false;
  running_.push_back(std::move(r));
  return true;
}

std::pair<size_t, Finished> Pool::wait() {
  while (true) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      // Both pipes must be at end of file first; the reap below still blocks if the child closed
      // its outputs before exiting.
      if (it->out_fd >= 0 || it->err_fd >= 0) continue;
      std::pair<size_t, Finished> done{it->id, std::move(it->result)};
      done.second.status = reap(it->pid).value_or(-1);
      running_.erase(it);
      return done;
    }
    std::vector<pollfd> fds;
    // These pointers into running_ hold for this round only: an erase above or a later start can
    // move entries, so both lists are rebuilt.
    std::vector<std::pair<Running*, bool>> owner;
    for (Running& r : running_) {
      if (r.out_fd >= 0) {
        fds.push_back(pollfd{r.out_fd, POLLIN, 0});
        owner.emplace_back(&r, true);
      }
      if (r.err_fd >= 0) {
        fds.push_back(pollfd{r.err_fd, POLLIN, 0});
        owner.emplace_back(&r, false);
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing more can be read: what each output holds so far is all it gives.
      for (Running& r : running_) {
        for (int* fd : {&r.out_fd, &r.err_fd}) {
          if (*fd >= 0) close(*fd);
          *fd = -1;
        }
      }
      continue;
    }
    char buf[65536];
    for (size_t i = 0; i < fds.size(); ++i) {
      // A closed writing end can show as POLLHUP without POLLIN, so any event leads to a read,
      // which then returns 0.
      if (fds[i].revents == 0) continue;
      auto [r, is_out] = owner[i];
      int& fd = is_out ? r->out_fd : r->err_fd;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        (is_out ? r->result.out : r->result.err).append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
  }
}

Jobserver::~Jobserver() {
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

bool Jobserver::open(size_t tokens) {
  // Made without close-on-exec, unlike the pipes in spawn, so that children inherit both ends
  // under the numbers makeflags names.
  if (pipe(fds_) != 0) return false;
  std::string bytes(tokens, '|');
  return bytes.empty() || write(fds_[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

std::string Jobserver::makeflags() const {
  std::string pair = std::to_string(fds_[0]) + "," + std::to_string(fds_[1]);
  return "-j --jobserver-fds=" + pair + " --jobserver-auth=" + pair;
}

std::vector<std::string> environment(const std::vector<std::string>& set,
                                     const std::vector<std::string>& unset) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view var(*e);
    std::string_view name = var.substr(0, var.find('='));
    bool drop = std::find(unset.begin(), unset.end(), name) != unset.end();
    // Including the equals sign keeps longer names apart: for PATH, the first five characters of
    // PATHEXT=x are PATHE, not PATH=, so PATH stays.
    for (const std::string& s : set)
      drop |= s.compare(0, name.size() + 1, std::string(name) + "=") == 0;
    if (!drop) out.emplace_back(var);
  }
  out.insert(out.end(), set.begin(), set.end());
  return out;
}

std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting reopened.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string shell_word(const std::string& word) {
  // An empty word is not plain: left bare, it would vanish from the command line.
  bool plain = !word.empty();
  for (char c : word) {
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                      std::string_view("-_./=:,+@%").find(c) != std::string_view::npos);
  }
  return plain ? word : quoted(word);
}

}  // namespace tolvane::process
