#include "platform/staged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/exception.h"

namespace kx {

namespace fs = std::filesystem;

// What the constructor finds and makes before the stream takes the descriptor.
struct TStagedFile::Staging {
  int fd = -1;
  std::string target;
  std::string final;
  std::string staging;
  bool direct = false;
};

namespace {

// As many links in a row as the system itself follows before it gives up.
constexpr int kMaxLinkHops = 40;

// `target` with the symbolic links at its end followed, as far as they lead: the name of
// the file that opening `target` would reach, or create.
std::string FollowLinks(const std::string& target) {
  fs::path path = target;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path.string();
    const fs::path link = fs::read_symlink(path, error);
    if (error) return path.string();
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  throw EFCreateError(target, ELOOP);
}

std::string FolderOf(const std::string& path) {
  std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

// A new file of a name no one else uses, beside `final`.
int CreateTemporary(const std::string& final, std::string& name) {
  const std::string folder = FolderOf(final);
  static std::atomic<uint32_t> counter{0};
  const auto stamp =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  int fd = -1;
  // A short name, so that a target whose own name is as long as the system allows still
  // has a temporary file beside it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint64_t salt = stamp ^ (static_cast<uint64_t>(getpid()) << 20) ^
                          (static_cast<uint64_t>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15u);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(salt));
    name = folder + "/.lodrix-" + suffix + ".tmp";
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd;
}

// Makes the folder's new entry durable, where the file system lets a folder be flushed.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TStagedFile::Staging TStagedFile::Stage(const std::string& target) {
  Staging staging;
  staging.target = target;
  staging.final = FollowLinks(target);
  struct stat old;
  const bool exists = ::stat(staging.final.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) throw EFCreateError(target, EISDIR);
  // A file the caller may not write stays, as it would were it opened for writing.
  if (exists && ::access(staging.final.c_str(), W_OK) != 0) throw EFCreateError(target, errno);
  if (exists && !S_ISREG(old.st_mode)) {
    staging.fd = ::open(staging.final.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (staging.fd < 0) throw EFCreateError(target, errno);
    staging.staging = staging.final;
    staging.direct = true;
    return staging;
  }
  staging.fd = CreateTemporary(staging.final, staging.staging);
  if (staging.fd < 0) throw EFCreateError(target, errno);
  if (exists) {
    // The file keeps what it was given. Owner first: a change of owner drops set-id bits.
    // Only the superuser may give a file away; anyone else writes it as their own.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(staging.fd, old.st_uid, old.st_gid);
    }
    ::fchmod(staging.fd, old.st_mode & 07777);
  }
  return staging;
}

TStagedFile::TStagedFile(const std::string& target) : TStagedFile(Stage(target)) {}

TStagedFile::TStagedFile(Staging staging)
    : TFileStream(staging.fd, staging.target),
      target_(std::move(staging.target)),
      final_(std::move(staging.final)),
      staging_(std::move(staging.staging)),
      direct_(staging.direct) {}

TStagedFile::~TStagedFile() {
  if (!committed_ && !direct_) ::unlink(staging_.c_str());
}

void TStagedFile::Commit() {
  if (committed_) return;
  // A file system that cannot flush a file (EINVAL) keeps it as well as it can.
  if (!direct_ && ::fsync(Descriptor()) != 0 && errno != EINVAL) {
    throw EWriteError("Cannot write file \"" + target_ + "\". " + std::strerror(errno));
  }
  Close();
  if (!direct_) {
    // A folder that took the name since the file was staged.
    if (!MoveIntoPlace(staging_, final_, true)) throw EFCreateError(target_, EISDIR);
    SyncFolder(FolderOf(final_));
  }
  committed_ = true;
}

bool MoveIntoPlace(const std::string& from, const std::string& target, bool replace) {
  if (replace) {
    // rename() replaces the entry itself: a symbolic link there is replaced, not followed.
    if (::rename(from.c_str(), target.c_str()) == 0) return true;
    if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) return false;
  } else {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno == EEXIST) return false;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      // A file system without no-replace renames: a hard link fails on any existing
      // entry just the same.
      if (::link(from.c_str(), target.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
      }
      if (errno == EEXIST) return false;
    }
  }
  const int error = errno;
  throw Exception("Cannot write \"" + target + "\": " + std::system_category().message(error));
}

}  // namespace kx
