/*
 * Turns an attachment name into one usable file name and writes the attachment under it without
 * exposing a half-written file. SafeFileName cleans the name first; AttachmentSaver::Save then
 * writes the data to a fixed name in the ScratchFolder and moves it to the first free target name.
 * The scratch folder sits inside the target directory and lives as long as the saver.
 */
#include "cli/safe_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/text.h"
#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"
#include "platform/exception.h"

namespace kx::cli {

namespace {

// Leaves room for the number Save may add: " (9999)" is 7 bytes, so the longest name is 207 bytes,
// below the usual limit of 255.
constexpr size_t kMaxNameBytes = 200;
// Enough to get past any pile of earlier saves; beyond it something is wrong.
constexpr int kMaxNumberedNames = 10000;

bool IsDropped(char16_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||  // control characters
         c == 0x2028 || c == 0x2029 ||                         // line separators
         IsDisplayControl(c);                                  // bidirectional controls
}

// The slashes are missing here because SafeFileName has already cut the name at the last one.
bool IsReservedChar(char16_t c) {
  return c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

// Case and blanks before the dot do not matter: "con .txt" gives the stem "CON". A port name needs
// exactly one digit, so "COM1" matches and "COM10" does not.
bool IsDeviceName(std::u16string_view name) {
  // The part before the first dot decides: "con.txt" names the device as well.
  std::u16string stem(name.substr(0, name.find(u'.')));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  for (char16_t& c : stem) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  static constexpr std::array<std::u16string_view, 6> kDevices = {u"CON", u"PRN",    u"AUX",
                                                                  u"NUL", u"CONIN$", u"CONOUT$"};
  for (std::u16string_view device : kDevices) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) &&
         stem[3] >= u'0' && stem[3] <= u'9';
}

// Cuts UTF-8 text to at most `limit` bytes at a character boundary.
std::string CutUtf8(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte cut off. While it is a continuation byte the cut would split a
  // character, so it moves back: "a" plus a two-byte character, cut to 2 bytes, leaves "a".
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string SystemMessage(int error) { return std::system_category().message(error); }

std::string SafeFileName(std::u16string_view name, int index) {
  // Both separators count on every platform, so "..\..\x.txt" becomes "x.txt". A name that ends in
  // a separator becomes empty and gets the numbered fallback below.
  const size_t slash = name.find_last_of(u"/\\");
  if (slash != std::u16string_view::npos) name = name.substr(slash + 1);
  std::u16string clean;
  clean.reserve(name.size());
  for (char16_t c : name) {
    if (IsDropped(c)) continue;
    clean += IsReservedChar(c) ? u'_' : c;
  }
  while (!clean.empty() && (clean.back() == u' ' || clean.back() == u'.')) clean.pop_back();
  const size_t first = clean.find_first_not_of(u' ');
  clean.erase(0, first == std::u16string::npos ? clean.size() : first);
  // Names such as ".." arrive here empty because trailing dots were trimmed; with index 0 the
  // result is "attachment-1".
  if (clean.empty()) return "attachment-" + std::to_string(index + 1);
  if (clean.front() == u'.') clean.front() = u'_';
  // Tested after trimming, so that "con. " is already "con" and becomes "_con".
  if (IsDeviceName(clean)) clean.insert(0, 1, u'_');

  std::string utf8 = ToUtf8(clean);
  if (utf8.size() > kMaxNameBytes) {
    // The 16 bytes include the dot; a longer tail counts as part of the stem. A 300-byte name
    // ending in ".pdf" keeps those 4 bytes and has its stem cut to at most 196.
    const size_t dot = utf8.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0 && utf8.size() - dot <= 16)
      extension = utf8.substr(dot);
    utf8 =
        CutUtf8(utf8.substr(0, utf8.size() - extension.size()), kMaxNameBytes - extension.size()) +
        extension;
  }
  return utf8;
}

// The number goes before the last dot: "a.tar.gz" with 1 becomes "a.tar (1).gz". A name whose only
// dot is the first character has no extension and gets the number at its end.
std::string NumberedFileName(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

const std::string& ScratchFolder::Path() {
  if (path_.empty()) {
    std::string pattern = directory_ + "/.lodrix-save-XXXXXX";
    // mkdtemp fills in the X characters in place, so it needs a writable buffer. path_ is set only
    // on success, which lets a later call try again and leaves the destructor nothing to remove
    // after a failure.
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      throw Exception("Cannot write into \"" + directory_ + "\": " + SystemMessage(error));
    }
    path_ = std::move(pattern);
  }
  return path_;
}

AttachmentSaver::AttachmentSaver(std::string directory, bool force, OutputFormat embedded_format)
    : directory_(std::move(directory)), force_(force), embedded_format_(embedded_format) {
  // Without this, directory_ + "/" would name the root folder.
  if (directory_.empty()) directory_ = ".";
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error || !std::filesystem::is_directory(directory_)) {
    throw Exception("Cannot create folder \"" + directory_ + "\"" +
                    (error ? ": " + error.message() : std::string(": not a folder")));
  }
  scratch_ = std::make_unique<ScratchFolder>(directory_);
}

AttachmentSaver::~AttachmentSaver() = default;

std::string AttachmentSaver::Save(const TMSGProperties& root, int index,
                                  const std::string& safe_name) {
  // Every call uses this same scratch name, so calls on one saver must not overlap. A leftover
  // from a call that failed is unlinked before the new write.
  const std::string scratch_file = scratch_->Path() + "/attachment";
  ::unlink(scratch_file.c_str());
  const TMSGProperty* container = root.GetAttachment(index);
  const TMSGProperty* embedded =
      container != nullptr && container->HoldsEmbeddedMessage()
          ? container->SubProperties().FindProperty(kAttachDataObjectTag, false, false)
          : nullptr;
  // An embedded message without properties, or a missing container, falls back to the library's
  // own save.
  if (embedded != nullptr && !embedded->SubProperties().Empty()) {
    WriteFile(embedded->SubProperties(), embedded_format_, scratch_file);
  } else {
    root.SaveAttachmentToFile(index, scratch_file);
  }

  for (int n = 0; n < kMaxNumberedNames; ++n) {
    const std::string target =
        directory_ + "/" + (n == 0 ? safe_name : NumberedFileName(safe_name, n));
    // Only the plain name is replaced with --force; a folder there gets the next number.
    if (MoveIntoPlace(scratch_file, target, force_ && n == 0)) return target;
  }
  // The scratch file stays behind here until the next Save or the destructor removes it.
  throw Exception("Cannot write \"" + safe_name + "\": too many files of that name in \"" +
                  directory_ + "\"");
}

}  // namespace kx::cli
