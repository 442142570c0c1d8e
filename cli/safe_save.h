// Saving attachments under names taken from the message. Those names are untrusted: they
// may hold directories, "..", control characters or device names, and the target folder
// may already hold files or symbolic links. Nothing here ever writes outside the folder,
// follows a link in it, or replaces a file unless asked to.
#pragma once

#include <string>
#include <string_view>

#include "kxmsg/property.h"

namespace kx::cli {

// A single, harmless file-name component (UTF-8) for the attachment name `name`: the last
// path component only, control and bidirectional-override characters removed, characters
// that other systems reserve (<>:"|?*) replaced by "_", blanks and dots trimmed at the end,
// a leading dot made "_", device names (CON, NUL, COM1, ...) prefixed with "_", at most 200
// bytes with the extension kept. A name that ends up empty becomes "attachment-<index+1>".
std::string SafeFileName(std::u16string_view name, int index);

// "stem (n).ext" ("name (n)" without an extension).
std::string NumberedFileName(const std::string& name, int n);

class AttachmentSaver {
 public:
  // Creates `directory` (and its parents) when it does not exist; raises kx::Exception
  // when it cannot.
  AttachmentSaver(std::string directory, bool force);
  ~AttachmentSaver();
  AttachmentSaver(const AttachmentSaver&) = delete;
  AttachmentSaver& operator=(const AttachmentSaver&) = delete;

  // Saves attachment `index` of `root` through SaveAttachmentToFile under `safe_name` in
  // the folder, or under "name (1).ext", "name (2).ext", ... when that name is taken
  // (replacing it instead with `force`). Returns the path written; raises kx::Exception.
  //
  // The library writes into a private scratch folder first; the finished file is then
  // moved into place with a no-replace rename, which neither follows nor overwrites
  // whatever sits at the target name.
  std::string Save(const TMSGProperties& root, int index, const std::string& safe_name);

 private:
  const std::string& ScratchDirectory();

  std::string directory_;
  bool force_;
  std::string scratch_;
};

}  // namespace kx::cli
