// The commands of the lodrix tool. Each returns the process exit status: 0 when every file
// was read, 1 when at least one failed. Usage errors (status 2) are caught before.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kxmsg/output_format.h"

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

// The formats `attachments --embedded` saves an embedded message in: the two that read
// back as a message.
inline constexpr kx::OutputFormat kEmbeddedFormats[] = {kx::OutputFormat::kMsg,
                                                        kx::OutputFormat::kEml};

struct AttachmentsOptions {
  std::string output_directory;  // empty: list only
  bool force = false;
  kx::OutputFormat embedded = kx::OutputFormat::kMsg;  // one of kEmbeddedFormats
};
int RunAttachments(const CommonOptions& options, const AttachmentsOptions& attachments);

enum class BodyKind { kText, kHtml, kRtf };
struct BodyOptions {
  BodyKind kind = BodyKind::kText;
  // Text and HTML fall back to the rendering of the RTF body when the message has no such
  // body; this takes the rendering even when it has.
  bool from_rtf = false;
  // HTML: the body as stored, not cleaned. A sender's HTML can run scripts and fetch
  // remote content where a browser opens it.
  bool raw = false;
  bool allow_remote = false;  // HTML: keep remote images (cleaned bodies only)
};
int RunBody(const CommonOptions& options, const BodyOptions& body);

struct ConvertOptions {
  kx::OutputFormat to = kx::OutputFormat::kMsg;  // the target format (--to)
  std::string output_directory = ".";  // where the converted files go
  bool reduced = false;                // the reduced .msg (well-known properties only)
  bool uncompressed_rtf = false;       // .msg: RTF bodies written uncompressed ("MELA")
  bool all_properties = false;         // the reports list every property of the tree
  bool allow_remote = false;           // html: keep the body's remote images
  bool force = false;                  // replace existing files
};
int RunConvert(const CommonOptions& options, const ConvertOptions& convert);
// Every format of the output registry, in its order: what `convert --to` takes.
std::vector<kx::OutputFormat> ConvertTargets();
// The check of a --to value: empty for a format's name, else the usage error's text
// ("cannot convert to "pdf": use msg, eml, txt, html or xml").
std::string CheckConvertTarget(const std::string& to);
// The formats' names joined by `separator`, the last two by `last` ("msg, eml or txt").
std::string OutputFormatList(std::span<const kx::OutputFormat> formats, std::string_view separator,
                             std::string_view last);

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
