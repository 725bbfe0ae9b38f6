/*
 * Starts a program, feeds its input from a second thread while the calling thread collects its
 * output, then reaps it for the exit code. Both directions must run at once: a program that fills
 * its output pipe before reading all its input would otherwise block, and the caller with it.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarnwick::testing {

ToolResult runTool(const std::vector<std::string>& argv,
                   const std::optional<std::filesystem::path>& workingDir, const std::string& input,
                   const std::optional<std::filesystem::path>& stdoutFile) {
  if (argv.empty()) throw std::invalid_argument("runTool: empty argv");
  int inPipe[2], outPipe[2];
  // Close-on-exec keeps these descriptors out of the child, apart from the copies dup2 makes. A
  // leaked write end of `inPipe` would keep the child from seeing the end of its input.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  if (stdoutFile) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  }
  if (workingDir) posix_spawn_file_actions_addchdir_np(&actions, workingDir->c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  // While this end stays open, the read loop below cannot see the end of the output. With
  // `stdoutFile` set the child has no copy either, so that loop ends at once.
  close(outPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    // A failed spawn is reported with the code shells use for a command not found.
    return {127, {}};
  }

  std::thread feeder([fd = inPipe[1], &input] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing is what tells the program that its input has ended.
    close(fd);
  });

  ToolResult result;
  char buffer[65536];
  ssize_t n;
  while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  close(outPipe[0]);
  feeder.join();

  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal has no exit code and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool haveTool(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace tarnwick::testing
