// Running other programs: one at a time with its output read back, or side by side in a pool
// that shares a make jobserver, and showing a command as a shell would take it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::process {

// What a program run on its own printed, and how it ended.
struct Output {
  // The exit status, or -1 when the program ended by a signal.
  int status = 0;
  std::string out;
};

// Runs `argv` (the program looked up on PATH) with its standard output captured and its
// standard error passed through, or discarded when `quiet`. Nothing when it cannot be started.
std::optional<Output> run(const std::vector<std::string>& argv, bool quiet = false);

// A program to run in a pool: its arguments (the program looked up on PATH) and its whole
// environment, NAME=value each.
struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

// What a command of a pool left: both its outputs, whole, and how it ended.
struct Finished {
  // The exit status; -1 when the program ended by a signal or could not be started.
  int status = 0;
  // The program could not be started; then nothing else is set.
  bool spawn_failed = false;
  std::string out;
  std::string err;
};

// Commands running side by side, each with both outputs captured, read as they come so that
// none waits on a full pipe.
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Waits for the commands still running.
  ~Pool();
  // Starts `command` as `id`; false, with nothing running, when it cannot be started.
  bool start(size_t id, const Command& command);
  // How many commands run.
  size_t size() const { return running_.size(); }
  // The id of the command that has run longest; the pool must not be empty.
  size_t oldest() const { return running_.front().id; }
  // Waits until one of the running commands ends (both its outputs closed, then its exit
  // status), and gives its id and what it left; the pool must not be empty.
  std::pair<size_t, Finished> wait();

 private:
  struct Running {
    size_t id;
    pid_t pid;
    int out_fd;
    int err_fd;
    Finished result;
  };
  std::vector<Running> running_;
};

// A make jobserver for the programs of a pool: a pipe that holds one token per job beyond the
// one each program has of its own, closed when it goes.
class Jobserver {
 public:
  Jobserver() = default;
  Jobserver(const Jobserver&) = delete;
  Jobserver& operator=(const Jobserver&) = delete;
  ~Jobserver();
  // Makes the pipe with `tokens` tokens in it; false when that fails.
  bool open(size_t tokens);
  // The MAKEFLAGS by which make and cargo find the pipe.
  std::string makeflags() const;

 private:
  int fds_[2] = {-1, -1};
};

// This process's environment with `set` (NAME=value each) in place of the variables of those
// names and without those named in `unset`.
std::vector<std::string> environment(const std::vector<std::string>& set,
                                     const std::vector<std::string>& unset);

// `word` as a POSIX shell reads it back: unchanged when it holds only characters no shell
// treats specially, else in single quotes.
std::string shell_word(const std::string& word);

// `word` in single quotes, as a POSIX shell reads it back.
std::string quoted(const std::string& word);

}  // namespace tolvane::process
