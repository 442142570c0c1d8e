#include "kxmsg/formats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tnef_reader.h"

namespace kx {

namespace {

constexpr std::string_view kCompoundFileSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::string_view kTnefSignature("\x78\x9F\x3E\x22", 4);

}  // namespace

const char* FormatName(MessageFormat format) {
  switch (format) {
    case MessageFormat::kMsg:
      return "msg";
    case MessageFormat::kTnef:
      return "tnef";
    case MessageFormat::kEml:
      return "eml";
  }
  return "eml";
}

std::optional<MessageFormat> ParseFormatName(std::string_view name) {
  if (name == "msg") return MessageFormat::kMsg;
  if (name == "tnef") return MessageFormat::kTnef;
  if (name == "eml") return MessageFormat::kEml;
  return std::nullopt;
}

MessageFormat DetectFormat(std::string_view first_bytes) {
  if (first_bytes.starts_with(kCompoundFileSignature)) return MessageFormat::kMsg;
  if (first_bytes.starts_with(kTnefSignature)) return MessageFormat::kTnef;
  return MessageFormat::kEml;
}

MessageFormat DetectFileFormat(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MessageFormat::kEml;
  char head[kCompoundFileSignature.size()];
  size_t got = 0;
  // A pipe or a slow file system may hand out fewer bytes than asked; a directory or
  // another read error simply ends the head.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return DetectFormat(std::string_view(head, got));
}

std::unique_ptr<TKXMessage> MakeReader(MessageFormat format) {
  switch (format) {
    case MessageFormat::kMsg:
      return std::make_unique<TKXMSGFile>();
    case MessageFormat::kTnef:
      return std::make_unique<TKXTNEFFile>();
    case MessageFormat::kEml:
      return std::make_unique<TKXEMLFile>();
  }
  return std::make_unique<TKXEMLFile>();
}

std::unique_ptr<TKXMessage> LoadMessageFile(const std::string& path,
                                            std::optional<MessageFormat> forced) {
  std::unique_ptr<TKXMessage> reader = MakeReader(forced ? *forced : DetectFileFormat(path));
  reader->LoadFromFile(path);
  return reader;
}

}  // namespace kx
