// Saving attachments under names taken from the message. Those names are untrusted: they
// may hold directories, "..", control characters or device names, and the target folder
// may already hold files or symbolic links. Nothing here ever writes outside the folder,
// follows a link in it, or replaces a file unless asked to.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kxmsg/output_format.h"
#include "kxmsg/property.h"
#include "platform/staged_file.h"

namespace kx::cli {

// A single, harmless file-name component (UTF-8) for the attachment name `name`: the last
// path component only, control and bidirectional-override characters removed, characters
// that other systems reserve (<>:"|?*) replaced by "_", blanks and dots trimmed at the end,
// a leading dot made "_", device names (CON, NUL, COM1, ...) prefixed with "_", at most 200
// bytes with the extension kept. A name that ends up empty becomes "attachment-<index+1>".
std::string SafeFileName(std::u16string_view name, int index);

// "stem (n).ext" ("name (n)" without an extension).
std::string NumberedFileName(const std::string& name, int n);

// A private folder (mode 0700, ".lodrix-save-XXXXXX") inside `directory`, made on first
// use, where files are written before they are moved into place; removed with whatever is
// left in it by the destructor, so a failed write leaves nothing in the directory.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string directory) : directory_(std::move(directory)) {}
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder's path; raises kx::Exception when it cannot be made. Not thread-safe on
  // first use: call it once before handing the folder to workers.
  const std::string& Path();

 private:
  std::string directory_;
  std::string path_;
};

// The system's text for an errno value.
std::string SystemMessage(int error);

class AttachmentSaver {
 public:
  // Creates `directory` (and its parents) when it does not exist; raises kx::Exception
  // when it cannot. An embedded message is written in `embedded_format` (the .msg file
  // that SaveAttachmentToFile writes, by default).
  AttachmentSaver(std::string directory, bool force,
                  OutputFormat embedded_format = OutputFormat::kMsg);
  ~AttachmentSaver();
  AttachmentSaver(const AttachmentSaver&) = delete;
  AttachmentSaver& operator=(const AttachmentSaver&) = delete;

  // Saves attachment `index` of `root` (its data as SaveAttachmentToFile writes it, an
  // embedded message through the output registry) under `safe_name` in the folder, or
  // under "name (1).ext", "name (2).ext", ... when that name is taken (replacing it
  // instead with `force`). Returns the path written; raises kx::Exception.
  //
  // The library writes into a private scratch folder first; the finished file is then
  // moved into place with MoveIntoPlace.
  std::string Save(const TMSGProperties& root, int index, const std::string& safe_name);

 private:
  std::string directory_;
  bool force_;
  OutputFormat embedded_format_;
  std::unique_ptr<ScratchFolder> scratch_;
};

}  // namespace kx::cli
