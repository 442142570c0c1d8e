// The commands of the lodrix tool. Each returns the process exit status: 0 when every file
// was read, 1 when at least one failed. Usage errors (status 2) are caught before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct CommonOptions {
  std::vector<std::string> paths;
  std::string format;  // "msg", "tnef", "eml"; empty: judged from each file's content
  bool json = false;
  int jobs = 1;
  bool recursive = false;
  bool warnings = false;  // list what each load skipped or salvaged
};

int RunShow(const CommonOptions& options);

struct PropsOptions {
  bool full = false;  // print long values whole
};
int RunProps(const CommonOptions& options, const PropsOptions& props);

struct AttachmentsOptions {
  std::string output_directory;  // empty: list only
  bool force = false;
  std::string embedded = "msg";  // how embedded messages are saved: msg or eml
};
int RunAttachments(const CommonOptions& options, const AttachmentsOptions& attachments);

enum class BodyKind { kText, kHtml, kRtf };
// Text and HTML fall back to the rendering of the RTF body when the message has no such
// body; `from_rtf` takes the rendering even when it has.
int RunBody(const CommonOptions& options, BodyKind kind, bool from_rtf = false);

struct ConvertOptions {
  std::string to;                      // the target format: msg, eml, txt, html or xml
  std::string output_directory = ".";  // where the converted files go
  bool reduced = false;                // the reduced .msg (well-known properties only)
  bool uncompressed_rtf = false;       // .msg: RTF bodies written uncompressed ("MELA")
  bool all_properties = false;         // the reports list every property of the tree
  bool force = false;                  // replace existing files
};
int RunConvert(const CommonOptions& options, const ConvertOptions& convert);
// True for the formats `convert --to` writes.
bool IsConvertTarget(const std::string& to);

// Where convert writes an input, relative to the output folder: the input's file name with
// its last extension replaced by `extension` ("a.eml" -> "a.msg", "a" -> "a.msg"), below
// the sub-folders that lead to it from `root`, the directory argument it was found under
// with -r (none when `root` is empty).
std::string ConvertedRelativePath(const std::string& path, const std::string& root,
                                  const std::string& extension);

struct BenchOptions {
  int repeat = 3;
};
int RunBench(const CommonOptions& options, const BenchOptions& bench);

}  // namespace kx::cli
