/*
 * Starts a program as a child process, waits for it and hands back its exit status with all it
 * wrote to stdout and stderr. RunProgram builds the argument and environment arrays, sends both
 * streams to files in a ScratchDir of its own, and reads them back once the child has ended. Path
 * helpers locate the binaries and samples, and small byte and line helpers serve the tests as
 * well. Problems in the helpers are recorded as test failures rather than thrown.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"

extern char** environ;

namespace kx::test {

std::string LodrixBinary() {
  // Read at run time, so it overrides the path compiled in; an empty value counts as unset.
  if (const char* build = std::getenv("LODRIX_BUILD_DIR"); build && *build) {
    return std::string(build) + "/cli/lodrix";
  }
#ifdef LODRIX_CLI_BINARY
  return LODRIX_CLI_BINARY;
#else
  return "lodrix";
#endif
}

std::string MakeSamplesBinary() {
  return std::filesystem::path(LodrixBinary()).parent_path().string() + "/make_samples";
}

std::string SamplesDir() { return std::string(LODRIX_SOURCE_DIR) + "/samples"; }

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& cwd) {
  CommandResult result;
  // Files rather than pipes: the child can fill both streams without blocking on a reader. The
  // folder goes when this function returns, so the output must be read before that.
  ScratchDir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_strings, which must not grow or change from here until the spawn.
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The parent's environment with TZ fixed (dates print in local time) and the extras.
  std::vector<std::pair<std::string, std::string>> overrides{{"TZ", "UTC"}};
  overrides.insert(overrides.end(), env.begin(), env.end());
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The "=" keeps a key from matching a longer name: "TZ=" replaces TZ=CET but leaves TZDIR=/x
    // alone.
    for (const auto& [key, value] : overrides) replaced |= entry.rfind(key + "=", 0) == 0;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& [key, value] : overrides) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads stdin sees end of file at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added, so the capture files are opened before the folder
  // changes.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  // The error comes back as the return value, not in errno, and no shell or PATH search is
  // involved.
  const int spawn_error =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawn_error);
    return result;
  }
  int status = 0;
  // A signal can interrupt the wait; it is then simply repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gets the shell's form of status: signal 11 gives 139.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadBytes(out_path);
  result.err = ReadBytes(err_path);
  return result;
}

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the six X in place, so the pattern must be a writable string.
  std::string pattern = ::testing::TempDir() + "lodrix-cli-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT ends only this helper; the calling test carries on with the failure recorded.
  ASSERT_TRUE(file.good()) << path;
}

// A file that cannot be opened reads as an empty string, with no failure recorded.
std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Steps past the line break, so "a\n\nb" gives "a", "" and "b", and "a\n" gives one line.
    // After a last line without a break, start lies beyond the end and the loop stops.
    start = end + 1;
  }
  return lines;
}

}  // namespace kx::test
