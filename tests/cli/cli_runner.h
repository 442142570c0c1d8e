// Runs the built lodrix command for the CLI tests and gives its exit status and output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kx::test {

struct CommandResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The lodrix binary: ${LODRIX_BUILD_DIR}/cli/lodrix, else the one this test was built with.
std::string LodrixBinary();
// The make_samples binary next to it.
std::string MakeSamplesBinary();
// The committed samples folder.
std::string SamplesDir();

// Runs the program with `args` (no shell involved), TZ=UTC plus `env` in its environment,
// in the working directory `cwd` (empty: the current one).
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         const std::string& cwd = {});
inline CommandResult RunLodrix(const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env = {},
                               const std::string& cwd = {}) {
  return RunProgram(LodrixBinary(), args, env, cwd);
}

// A fresh folder below the test temp folder, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// Splits text into lines (without their "\n"); a final line without "\n" counts too.
std::vector<std::string> Lines(const std::string& text);

}  // namespace kx::test
