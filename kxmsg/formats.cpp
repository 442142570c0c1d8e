/*
 * Picks a message reader from a file's first bytes and runs it. A FormatDetection holds just a
 * pointer to a row of the content-kind table; that row tells whether the bytes are a message and
 * gives the words for an error. LoadMessageFile goes from detection through the message check to
 * MakeReader and the load, while a forced format skips detection altogether.
 */
#include "kxmsg/formats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kxmsg/content_kind.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/tnef_reader.h"
#include "platform/exception.h"

namespace kx {

const char* FormatName(MessageFormat format) {
  switch (format) {
    case MessageFormat::kMsg:
      return "msg";
    case MessageFormat::kTnef:
      return "tnef";
    case MessageFormat::kEml:
      return "eml";
  }
  // Reached by a value outside the enumerators, so the result is never null.
  return "eml";
}

std::optional<MessageFormat> ParseFormatName(std::string_view name) {
  // The match is exact: "MSG" gives nothing.
  if (name == "msg") return MessageFormat::kMsg;
  if (name == "tnef") return MessageFormat::kTnef;
  if (name == "eml") return MessageFormat::kEml;
  return std::nullopt;
}

FormatDetection::FormatDetection(MessageFormat format) : kind_(&content::KindOf(format)) {}

bool FormatDetection::IsMessage() const { return kind_->format.has_value(); }

MessageFormat FormatDetection::Format() const {
  if (!kind_->format) throw Exception(ErrorText(""));
  return *kind_->format;
}

std::string_view FormatDetection::LooksLike() const {
  return IsMessage() ? std::string_view() : kind_->looks_like;
}

std::string FormatDetection::ErrorText(const std::string& file_name) const {
  return content::ErrorText(*kind_, file_name);
}

FormatDetection DetectFormat(std::string_view first_bytes) {
  return FormatDetection(content::Judge(first_bytes));
}

FormatDetection DetectFileFormat(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MessageFormat::kEml;
  std::string head(content::kHeadSize, '\0');
  size_t got = 0;
  // A pipe or a slow file system may hand out fewer bytes than asked.
  while (got < head.size()) {
    // After a first read of 4096 bytes, the next one lands at offset 4096 and asks for that much
    // less.
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A directory or another read error: the reader that loads it says what is wrong.
      ::close(fd);
      return MessageFormat::kEml;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Cuts the zero padding, so that a 10-byte file is judged by its 10 bytes alone.
  head.resize(got);
  return DetectFormat(head);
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
  MessageFormat format = MessageFormat::kEml;
  if (forced) {
    format = *forced;
  } else {
    const FormatDetection detected = DetectFileFormat(path);
    // Tested before Format(), whose own exception would not name the file.
    if (!detected.IsMessage()) throw Exception(detected.ErrorText(path));
    format = detected.Format();
  }
  std::unique_ptr<TKXMessage> reader = MakeReader(format);
  // If this throws, the reader goes with its partial tree and its warnings.
  reader->LoadFromFile(path);
  return reader;
}

}  // namespace kx
