// Files that appear whole or not at all. A file is written under a temporary name in its
// target's folder, flushed to the disk and only then renamed to the target's name, so that
// a failure part way (a writer that raises, a full disk, a crash) leaves the target as it
// was and nothing half-written under its name. The library's WriteFile writes through it;
// the command moves its finished files with MoveIntoPlace, under its own naming rules.
#pragma once

#include <string>

#include "platform/stream.h"

namespace kx {

class TStagedFile final : public TFileStream {
 public:
  // Creates the temporary file for `target`. A symbolic link at `target` is followed, as
  // opening the name would follow it: the file it names is replaced and the link stays. A
  // target that exists and is neither a regular file nor a folder (a device, a pipe)
  // cannot be replaced by a rename and is written directly. Raises EFCreateError naming
  // `target` when no file can be made there (no such folder, no permission, a folder of
  // that name) or when the file there may not be written.
  explicit TStagedFile(const std::string& target);
  // Removes the temporary file unless Commit put it in place.
  ~TStagedFile() override;

  // Flushes the file to the disk, closes it and renames it to the target, replacing what
  // is there with the permissions and owner it had, where they can be kept; then flushes
  // the folder's entry. Raises EWriteError or kx::Exception; the target is then as it was.
  void Commit();

  const std::string& Target() const { return target_; }
  // Where the bytes go until Commit: the temporary file, or the target itself when it is
  // written directly.
  const std::string& StagingPath() const { return staging_; }

 private:
  struct Staging;
  static Staging Stage(const std::string& target);
  explicit TStagedFile(Staging staging);

  std::string target_;
  std::string final_;    // the target with symbolic links followed
  std::string staging_;  // the temporary file (`final_` when written directly)
  bool direct_ = false;
  bool committed_ = false;
};

// Moves the finished file `from` to `target` (on the same file system). Without `replace`
// the rename never replaces and never follows what is at `target`; with it, an existing
// file or symbolic link is replaced itself (its target is not touched). Returns false,
// leaving `from` where it is, when `target` is taken (by anything without `replace`, by a
// folder with it); raises kx::Exception on any other failure.
bool MoveIntoPlace(const std::string& from, const std::string& target, bool replace);

}  // namespace kx
