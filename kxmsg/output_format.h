// The formats a property tree is written in, and one way to write each. Every format is
// registered once, in the table of output_format.cpp, with its name, file extension, media
// type, a line for help texts and its writer; everything that offers a choice of format
// (the command's --to, the automation server's exports, the legacy SaveTo* and Write*
// members of TMSGProperties) goes through this table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../platform/stream.h"
#include "property.h"

namespace kx {

enum class OutputFormat {
  kMsg,   // an Outlook .msg file
  kEml,   // an Internet message (MIME)
  kText,  // the text report
  kHtml,  // the HTML report
  kXml,   // the XML report
};

// What a writer may be asked beyond the tree. Each format reads the fields that concern it
// and ignores the others; a new field gets a default that keeps what is written today.
struct WriteOptions {
  // Reports: every property of the tree after the well-known fields.
  bool all_properties = false;
  // .msg: only the well-known properties of a reduced message, not every node.
  bool reduced = false;
  // .msg: the form of RTF bodies that are not written back as they were read.
  RtfStreamForm rtf_form = RtfStreamForm::kCompressed;
  // HTML written from a message: keep its remote images (http, https), which a browser
  // then fetches, telling the sender the message was read. Scripts never run either way.
  bool allow_remote = false;
};

// Writes `tree` in one format at the stream's position; raises kx::Exception and its kinds.
using OutputWriter = void (*)(const TMSGProperties& tree, TStream& out,
                              const WriteOptions& options);

struct OutputFormatInfo {
  OutputFormat format;
  std::string_view name;         // "msg": what ParseOutputFormat and `lodrix convert --to` take
  std::string_view extension;    // ".msg", with its dot
  std::string_view media_type;   // "application/vnd.ms-outlook"
  std::string_view description;  // one line for help texts
  OutputWriter write;
};

// Every format, in the order of OutputFormat.
std::span<const OutputFormatInfo> OutputFormats();
const OutputFormatInfo& OutputFormatInfoOf(OutputFormat format);
// The format registered under `name` (exactly, lower case: "msg", "eml", "txt", "html",
// "xml"); nothing for any other name.
std::optional<OutputFormat> ParseOutputFormat(std::string_view name);

// Writes `tree` in `format` at the stream's position. A tree read from .eml or TNEF is
// given the shape of an .msg message first where the .msg writer needs it (the tree
// itself is left as it is). What a writer wrote before it raised stays in the stream.
void Write(const TMSGProperties& tree, OutputFormat format, TStream& out,
           const WriteOptions& options = {});
// Writes `tree` in `format` as the file `path`, which appears whole or not at all: the
// bytes go to a new file in the same folder, flushed to the disk, which then replaces
// `path` (a symbolic link is followed; the new file keeps the permissions of the one it
// replaces; a device or pipe, which no rename can replace, is written directly). When
// anything fails, the exception comes with `path` as it was and no file left behind.
// Raises EFCreateError when the file cannot be made or the one there may not be written.
void WriteFile(const TMSGProperties& tree, OutputFormat format, const std::string& path,
               const WriteOptions& options = {});

}  // namespace kx
