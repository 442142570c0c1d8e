// The registry files. A file is read whole (it is small) and parsed line by line; an
// update rewrites it under a lock, keeping every line it does not replace (comments and
// blank lines included, so notes a person wrote stay), and renames the new text into
// place so that a reader sees either the old file or the new one, never a piece.
#include "platform/automation/registry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/ascii.h"

#ifndef LODRIX_INSTALL_LIBDIR
#define LODRIX_INSTALL_LIBDIR "lib"
#endif
#ifndef LODRIX_INSTALL_SYSCONFDIR
#define LODRIX_INSTALL_SYSCONFDIR "etc"
#endif

namespace kx::ole {
namespace {

namespace fs = std::filesystem;

// A line holds two short words, a GUID and a path; anything longer is not ours.
constexpr size_t kMaxLineLength = 8192;
// Thousands of registrations fit in a fraction of this.
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;
// COM keeps ProgIDs far shorter; this only bounds what a damaged file can make us hold.
constexpr size_t kMaxProgIdLength = 255;
// How much of an offending token an error message quotes.
constexpr size_t kMaxQuotedLength = 60;

constexpr std::string_view kClassKeyword = "class";
constexpr std::string_view kTypeLibKeyword = "typelib";
constexpr std::string_view kThreadingModels[] = {"Apartment", "Free", "Both", "Neutral"};

constexpr std::string_view kNewFileHeader =
    "# Lodrix class registry: one entry a line, written by lodrix-regsvr.\n"
    "#   class {CLSID} ProgID ThreadingModel /path/to/library.so\n"
    "#   typelib {LIBID} major.minor /path/to/library.so\n";

std::mutex settings_mutex;
std::optional<fs::path> registration_target;
std::optional<std::string> registered_library_path;

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text.substr(0, kMaxQuotedLength)) {
    const auto byte = static_cast<unsigned char>(c);
    quoted += (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
  if (text.size() > kMaxQuotedLength) quoted += "...";
  quoted += '"';
  return quoted;
}

[[noreturn]] void FailAtLine(const fs::path& file, size_t line, const std::string& reason) {
  throw ERegistryError("Registry file \"" + file.string() + "\", line " + std::to_string(line) +
                       ": " + reason);
}

[[noreturn]] void FailFile(const fs::path& file, const std::string& reason) {
  throw ERegistryError("Registry file \"" + file.string() + "\": " + reason);
}

std::string ErrnoText(int error) { return std::generic_category().message(error); }

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Cuts the first blank-separated word off `rest`.
std::string_view NextWord(std::string_view& rest) {
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  return word;
}

bool IsValidProgId(std::string_view prog_id) {
  if (prog_id.empty() || prog_id.size() > kMaxProgIdLength) return false;
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!is_letter(prog_id.front())) return false;
  return std::all_of(prog_id.begin(), prog_id.end(), [&](char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

bool IsValidThreadingModel(std::string_view model) {
  return std::find(std::begin(kThreadingModels), std::end(kThreadingModels), model) !=
         std::end(kThreadingModels);
}

// A library path is the rest of the line: anything but control characters, not starting
// or ending with a blank (those would not survive a round trip through the file).
bool IsValidLibraryPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxLineLength / 2) return false;
  if (IsBlank(path.front()) || IsBlank(path.back())) return false;
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::optional<uint16_t> ParseVersionPart(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool ParseVersion(std::string_view text, uint16_t& major, uint16_t& minor) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const auto major_part = ParseVersionPart(text.substr(0, dot));
  const auto minor_part = ParseVersionPart(text.substr(dot + 1));
  if (!major_part || !minor_part) return false;
  major = *major_part;
  minor = *minor_part;
  return true;
}

// One line of a file as read: its text, and the entry it holds (none for a comment or a
// blank line).
struct ParsedLine {
  std::string text;
  std::variant<std::monostate, ClassRegistration, TypeLibRegistration> entry;
};

ParsedLine ParseLine(const fs::path& file, size_t number, std::string_view text) {
  ParsedLine line{std::string(text), {}};
  if (text.find('\0') != std::string_view::npos) FailAtLine(file, number, "holds a zero byte");
  std::string_view rest = TrimBlanks(text);
  if (rest.empty() || rest.front() == '#') return line;

  const std::string_view keyword = NextWord(rest);
  if (keyword == kClassKeyword) {
    const std::string_view clsid_text = NextWord(rest);
    const std::string_view prog_id = NextWord(rest);
    const std::string_view model = NextWord(rest);
    if (rest.empty())
      FailAtLine(file, number,
                 "expected \"class {CLSID} ProgID ThreadingModel library\", found " + Quote(text));
    const std::optional<GUID> clsid = ParseGuid(clsid_text);
    if (!clsid) FailAtLine(file, number, "malformed CLSID " + Quote(clsid_text));
    if (!IsValidProgId(prog_id)) FailAtLine(file, number, "malformed ProgID " + Quote(prog_id));
    if (!IsValidThreadingModel(model))
      FailAtLine(file, number, "unknown threading model " + Quote(model));
    if (!IsValidLibraryPath(rest))
      FailAtLine(file, number, "malformed library path " + Quote(rest));
    line.entry =
        ClassRegistration{*clsid, std::string(prog_id), std::string(model), std::string(rest)};
    return line;
  }
  if (keyword == kTypeLibKeyword) {
    const std::string_view libid_text = NextWord(rest);
    const std::string_view version_text = NextWord(rest);
    if (rest.empty())
      FailAtLine(file, number,
                 "expected \"typelib {LIBID} major.minor library\", found " + Quote(text));
    const std::optional<GUID> libid = ParseGuid(libid_text);
    if (!libid) FailAtLine(file, number, "malformed LIBID " + Quote(libid_text));
    TypeLibRegistration entry;
    entry.libid = *libid;
    if (!ParseVersion(version_text, entry.major_version, entry.minor_version))
      FailAtLine(file, number, "malformed version " + Quote(version_text));
    if (!IsValidLibraryPath(rest))
      FailAtLine(file, number, "malformed library path " + Quote(rest));
    entry.library = std::string(rest);
    line.entry = std::move(entry);
    return line;
  }
  FailAtLine(file, number, "unknown entry " + Quote(keyword) + " (expected class or typelib)");
}

std::vector<ParsedLine> ParseText(const fs::path& file, std::string_view text) {
  std::vector<ParsedLine> lines;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.size() > kMaxLineLength)
      FailAtLine(file, number, "longer than " + std::to_string(kMaxLineLength) + " bytes");
    lines.push_back(ParseLine(file, number, line));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now, reporting what close says (a write error may only show here).
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// The file's bytes; nullopt when it does not exist.
std::optional<std::string> ReadWholeFile(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    FailFile(file, "cannot be read: " + ErrnoText(errno));
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) FailFile(file, "cannot be read: " + ErrnoText(errno));
  if (!S_ISREG(info.st_mode)) FailFile(file, "is not a regular file");
  if (static_cast<uint64_t>(info.st_size) > kMaxFileSize)
    FailFile(file, "larger than " + std::to_string(kMaxFileSize) + " bytes");

  // The size is a hint: read until the end, but never past the limit.
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kMaxFileSize)
        FailFile(file, "larger than " + std::to_string(kMaxFileSize) + " bytes");
      bytes.resize(std::min(bytes.size() + 4096, kMaxFileSize + 1));
    }
    const ssize_t got = ::read(fd.Get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      FailFile(file, "cannot be read: " + ErrnoText(errno));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

RegistryContents ContentsOf(const std::vector<ParsedLine>& lines) {
  RegistryContents contents;
  for (const ParsedLine& line : lines) {
    if (const auto* entry = std::get_if<ClassRegistration>(&line.entry))
      contents.classes.push_back(*entry);
    else if (const auto* entry = std::get_if<TypeLibRegistration>(&line.entry))
      contents.type_libs.push_back(*entry);
  }
  return contents;
}

std::string FormatEntry(const ClassRegistration& entry) {
  return std::string(kClassKeyword) + ' ' + FormatGuid(entry.clsid) + ' ' + entry.prog_id + ' ' +
         entry.threading_model + ' ' + entry.library;
}

std::string FormatEntry(const TypeLibRegistration& entry) {
  return std::string(kTypeLibKeyword) + ' ' + FormatGuid(entry.libid) + ' ' +
         std::to_string(entry.major_version) + '.' + std::to_string(entry.minor_version) + ' ' +
         entry.library;
}

// Checks what a server asks to register, so that the file never holds a line it could not
// read back.
void CheckEntries(const fs::path& file, const std::vector<ClassRegistration>& classes,
                  const std::vector<TypeLibRegistration>& type_libs) {
  for (const ClassRegistration& entry : classes) {
    if (!IsValidProgId(entry.prog_id))
      FailFile(file, "cannot register the malformed ProgID " + Quote(entry.prog_id));
    if (!IsValidThreadingModel(entry.threading_model))
      FailFile(file, "cannot register the unknown threading model " + Quote(entry.threading_model));
    if (!IsValidLibraryPath(entry.library))
      FailFile(file, "cannot register the library path " + Quote(entry.library));
  }
  for (const TypeLibRegistration& entry : type_libs) {
    if (!IsValidLibraryPath(entry.library))
      FailFile(file, "cannot register the library path " + Quote(entry.library));
  }
}

bool MatchesAny(const ClassRegistration& entry, const std::vector<ClassRegistration>& classes) {
  return std::any_of(classes.begin(), classes.end(), [&](const ClassRegistration& other) {
    return entry.clsid == other.clsid || EqualsIgnoringAsciiCase(entry.prog_id, other.prog_id);
  });
}

bool MatchesAny(const TypeLibRegistration& entry,
                const std::vector<TypeLibRegistration>& type_libs) {
  return std::any_of(type_libs.begin(), type_libs.end(), [&](const TypeLibRegistration& other) {
    return entry.libid == other.libid && entry.major_version == other.major_version;
  });
}

void WriteAll(int fd, const fs::path& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      FailFile(file, "cannot be written: " + ErrnoText(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// Writes `bytes` to a new file in the registry's folder and renames it over the registry,
// so the old text stays whole until the new one is complete on disk.
void ReplaceFile(const fs::path& file, std::string_view bytes) {
  std::string temporary = file.string() + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) FailFile(file, "cannot be written: " + ErrnoText(errno));
  try {
    // mkostemp makes the file private; a registry is for every user of the prefix to read.
    if (::fchmod(fd.Get(), 0644) != 0) FailFile(file, "cannot be written: " + ErrnoText(errno));
    WriteAll(fd.Get(), file, bytes);
    if (::fsync(fd.Get()) != 0 || fd.Close() != 0)
      FailFile(file, "cannot be written: " + ErrnoText(errno));
    if (::rename(temporary.c_str(), file.c_str()) != 0)
      FailFile(file, "cannot be replaced: " + ErrnoText(errno));
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

// Holds the lock that serializes updates of one registry file: flock on a file beside it,
// which stays in place (removing it would let two writers lock two different files).
class UpdateLock {
 public:
  explicit UpdateLock(const fs::path& file)
      : fd_(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_.Get() < 0) FailFile(file, "cannot be locked: " + ErrnoText(errno));
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) FailFile(file, "cannot be locked: " + ErrnoText(errno));
    }
  }

 private:
  FileDescriptor fd_;  // closing it releases the lock
};

enum class Update { kRegister, kUnregister };

void UpdateTarget(Update update, const std::vector<ClassRegistration>& classes,
                  const std::vector<TypeLibRegistration>& type_libs) {
  const fs::path file = RegistrationTarget();
  if (file.empty()) throw ERegistryError("No registry file to register in (HOME is not set)");
  if (update == Update::kRegister) CheckEntries(file, classes, type_libs);

  const fs::path folder = file.parent_path();
  if (update == Update::kUnregister) {
    // Nothing registered there: nothing to remove, and no folder or lock file to leave.
    std::error_code error;
    if (!fs::exists(file, error)) return;
  } else if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) FailFile(file, "its folder cannot be made: " + error.message());
  }

  const UpdateLock lock(file);
  const std::optional<std::string> old_text = ReadWholeFile(file);
  if (!old_text && update == Update::kUnregister) return;
  std::vector<ParsedLine> lines = old_text ? ParseText(file, *old_text) : std::vector<ParsedLine>{};

  std::string text = old_text ? std::string() : std::string(kNewFileHeader);
  for (const ParsedLine& line : lines) {
    const auto* class_entry = std::get_if<ClassRegistration>(&line.entry);
    const auto* type_lib_entry = std::get_if<TypeLibRegistration>(&line.entry);
    if ((class_entry && MatchesAny(*class_entry, classes)) ||
        (type_lib_entry && MatchesAny(*type_lib_entry, type_libs)))
      continue;
    text += line.text;
    text += '\n';
  }
  if (update == Update::kRegister) {
    for (const ClassRegistration& entry : classes) text += FormatEntry(entry) + '\n';
    for (const TypeLibRegistration& entry : type_libs) text += FormatEntry(entry) + '\n';
  }
  ReplaceFile(file, text);
}

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

fs::path HomeFolder() {
  if (auto home = Environment("HOME")) return *home;
  // A login shell sets HOME; a service may not, but it still has a home in passwd.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return {};
}

// Walks the search path, asking `find` of each file until one answers.
template <class Result, class Find>
std::optional<Result> SearchFiles(Find find) {
  for (const fs::path& file : RegistrySearchPath()) {
    const std::optional<std::string> text = ReadWholeFile(file);
    if (!text) continue;
    if (std::optional<Result> found = find(ContentsOf(ParseText(file, *text)))) return found;
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> RegistrySearchPath() {
  if (auto only = Environment("LODRIX_REGISTRY")) return {fs::path(*only)};
  std::vector<fs::path> files;
  if (fs::path user = UserRegistryFile(); !user.empty()) files.push_back(std::move(user));
  if (fs::path system = SystemRegistryFile(); !system.empty()) files.push_back(std::move(system));
  return files;
}

fs::path UserRegistryFile() {
  // The XDG rule: a relative XDG_CONFIG_HOME is to be ignored.
  if (auto config = Environment("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute())
    return fs::path(*config) / "lodrix" / "registry";
  const fs::path home = HomeFolder();
  if (home.empty()) return {};
  return home / ".config" / "lodrix" / "registry";
}

fs::path SystemRegistryFile() {
  // This runtime lies in <prefix>/<libdir>; going up libdir's components reaches the
  // prefix wherever the tree was installed (or moved) to.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&SystemRegistryFile), &info) == 0 || !info.dli_fname ||
      !*info.dli_fname)
    return {};
  fs::path prefix = fs::absolute(fs::path(info.dli_fname)).lexically_normal().parent_path();
  const fs::path libdir(LODRIX_INSTALL_LIBDIR);
  if (libdir.is_absolute()) {
    // A libdir given as an absolute path says nothing of the prefix; the usual layout
    // puts the library one folder below it.
    prefix = prefix.parent_path();
  } else {
    for (const fs::path& part : libdir.lexically_normal()) {
      if (part.empty() || part == ".") continue;
      prefix = prefix.parent_path();
    }
  }
  return prefix / LODRIX_INSTALL_SYSCONFDIR / "lodrix" / "registry";
}

fs::path RegistrationTarget() {
  if (auto only = Environment("LODRIX_REGISTRY")) return fs::path(*only);
  {
    const std::lock_guard lock(settings_mutex);
    if (registration_target) return *registration_target;
  }
  return UserRegistryFile();
}

void SetRegistrationTarget(std::optional<fs::path> file) {
  const std::lock_guard lock(settings_mutex);
  registration_target = std::move(file);
}

void SetRegisteredLibraryPath(std::optional<std::string> path) {
  const std::lock_guard lock(settings_mutex);
  registered_library_path = std::move(path);
}

std::optional<std::string> RegisteredLibraryPathOverride() {
  const std::lock_guard lock(settings_mutex);
  return registered_library_path;
}

RegistryContents ReadRegistryFile(const fs::path& file) {
  const std::optional<std::string> text = ReadWholeFile(file);
  if (!text) return {};
  return ContentsOf(ParseText(file, *text));
}

std::optional<ClassRegistration> FindClassByProgId(std::string_view prog_id) {
  return SearchFiles<ClassRegistration>(
      [&](const RegistryContents& contents) -> std::optional<ClassRegistration> {
        for (const ClassRegistration& entry : contents.classes) {
          if (EqualsIgnoringAsciiCase(entry.prog_id, prog_id)) return entry;
        }
        return std::nullopt;
      });
}

std::optional<ClassRegistration> FindClass(const CLSID& clsid) {
  return SearchFiles<ClassRegistration>(
      [&](const RegistryContents& contents) -> std::optional<ClassRegistration> {
        for (const ClassRegistration& entry : contents.classes) {
          if (entry.clsid == clsid) return entry;
        }
        return std::nullopt;
      });
}

std::optional<TypeLibRegistration> FindTypeLib(const GUID& libid, uint16_t major_version) {
  return SearchFiles<TypeLibRegistration>(
      [&](const RegistryContents& contents) -> std::optional<TypeLibRegistration> {
        for (const TypeLibRegistration& entry : contents.type_libs) {
          if (entry.libid == libid && entry.major_version == major_version) return entry;
        }
        return std::nullopt;
      });
}

void Register(const std::vector<ClassRegistration>& classes,
              const std::vector<TypeLibRegistration>& type_libs) {
  UpdateTarget(Update::kRegister, classes, type_libs);
}

void Unregister(const std::vector<ClassRegistration>& classes,
                const std::vector<TypeLibRegistration>& type_libs) {
  UpdateTarget(Update::kUnregister, classes, type_libs);
}

}  // namespace kx::ole
