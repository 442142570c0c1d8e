// lodrix attachments: list the attachments of each message, or save them into a folder.
#include <cctype>
#include <memory>

#include "cli/commands.h"
#include "cli/loading.h"
#include "cli/per_file.h"
#include "cli/runner.h"
#include "cli/safe_save.h"
#include "cli/summary.h"
#include "cli/text.h"
#include "platform/ansi.h"

namespace kx::cli {

namespace {

struct Listing {
  LoadedFile loaded;
  std::vector<AttachmentInfo> attachments;
};

// Listing and digests happen on the workers; saving happens afterwards on the main thread
// in input order, so that "name (1).ext" goes to the same attachment whatever -j says.
Listing ListAttachments(const InputFile& input, const std::optional<MessageFormat>& forced) {
  Listing listing{LoadInput(input, forced), {}};
  if (listing.loaded.ok()) {
    try {
      listing.attachments = SummarizeAttachments(listing.loaded.reader->Properties());
    } catch (...) {
      listing.loaded.error = CurrentExceptionText();
      listing.loaded.reader.reset();
    }
  }
  return listing;
}

// The file name an attachment is saved under. An embedded message is saved as an .msg (or,
// with --embedded eml, .eml) file named after the message (its display name, else its
// file name), so that it opens as one.
std::string SaveName(const AttachmentInfo& attachment, const std::string& embedded_extension) {
  if (attachment.kind != akEmbeddedMessage)
    return SafeFileName(attachment.file_name, attachment.index);
  std::string name = SafeFileName(attachment.name, attachment.index);
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != embedded_extension) name += embedded_extension;
  return name;
}

}  // namespace

int RunAttachments(const CommonOptions& options, const AttachmentsOptions& attachments) {
  const std::optional<MessageFormat> forced = ForcedFormat(options);
  std::unique_ptr<AttachmentSaver> saver;
  if (!attachments.output_directory.empty()) {
    try {
      saver = std::make_unique<AttachmentSaver>(attachments.output_directory, attachments.force,
                                                attachments.embedded);
    } catch (...) {
      ReportFailure(attachments.output_directory, CurrentExceptionText());
      return kExitFailure;
    }
  }

  const std::string embedded_extension(OutputFormatInfoOf(attachments.embedded).extension);
  const std::vector<InputFile> inputs = ExpandInputs(options.paths, options.recursive);
  Progress progress(inputs.size(), WantProgress(inputs.size()));
  bool failed = false;
  bool written = false;
  RunOrdered<Listing>(
      inputs.size(), options.jobs, [&](size_t i) { return ListAttachments(inputs[i], forced); },
      [&](size_t i, Listing& listing) {
        progress.Clear();
        const std::string& path = inputs[i].path;
        const char* format = FormatNameOrNull(listing.loaded.format);
        std::vector<std::string> errors;
        if (!listing.loaded.ok()) errors.push_back(listing.loaded.error);

        std::string out;
        Json list = Json::array();
        if (!options.json && listing.loaded.ok()) {
          out = EscapeForLine(Utf8ToUtf16(path)) + " (" + format +
                "): " + std::to_string(listing.attachments.size()) + " attachment" +
                (listing.attachments.size() == 1 ? "" : "s") + "\n";
        }
        for (const AttachmentInfo& a : listing.attachments) {
          std::string saved_as;
          if (saver) {
            try {
              saved_as = saver->Save(listing.loaded.reader->Properties(), a.index,
                                     SaveName(a, embedded_extension));
            } catch (...) {
              errors.push_back("attachment " + std::to_string(a.index) + ": " +
                               CurrentExceptionText());
            }
          }
          if (options.json) {
            Json record = AttachmentJson(a);
            record["saved_as"] = saved_as.empty() ? Json(nullptr) : Json(saved_as);
            list.push_back(std::move(record));
            continue;
          }
          out += "  [" + std::to_string(a.index) + "] " + EscapeForLine(a.name) + "  (" +
                 AttachmentKindName(a.kind) + ", " + std::to_string(a.size) + " bytes";
          if (a.file_name != a.name) out += ", file " + EscapeForLine(a.file_name);
          out += ")";
          if (!saved_as.empty()) out += " -> " + EscapeForLine(Utf8ToUtf16(saved_as));
          out += "\n";
        }
        if (options.json) {
          const bool ok = listing.loaded.ok();
          out = JsonLine(Json{{"file", path},
                              {"format", FormatJson(format)},
                              {"ok", errors.empty()},
                              {"error", errors.empty() ? Json(nullptr) : Json(errors.front())},
                              {"attachments", ok ? std::move(list) : Json(nullptr)}});
        }
        if (!out.empty()) {
          if (written && !options.json) WriteOut("\n");
          WriteOut(out);
          written = true;
        }
        if (!errors.empty()) {
          std::fflush(stdout);
          for (const std::string& error : errors) ReportFailure(path, error);
          failed = true;
        }
        // The tree is not needed any more; free it before the next file comes in.
        listing.loaded.reader.reset();
        progress.Update(i + 1, path);
      });
  progress.Clear();
  std::fflush(stdout);
  return failed ? kExitFailure : kExitOk;
}

}  // namespace kx::cli
