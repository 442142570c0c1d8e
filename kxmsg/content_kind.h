// What the first bytes of a file are: one of the three formats read here, or a kind of
// file that is no mail (a PDF document, a ZIP archive, an Outlook archive, ...), or text
// that is not a message. The format detection and the .eml reader share the judgement,
// so that a file is called a message, or not, the same way wherever it is opened. Not
// installed: callers see it through FormatDetection (formats.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kxmsg/formats.h"

namespace kx::content {

struct Kind {
  // The bytes a file of this kind starts with; empty for the kinds told another way.
  std::string_view signature;
  // The format read for it; none for content that is no message.
  std::optional<MessageFormat> format;
  // What it looks like, for people: "a PDF document". Empty when nothing more is known
  // than that it is no message.
  std::string_view looks_like;
  // What follows it in the text of the error: ", not a mail message".
  std::string_view verdict;
  // Never text: the .eml reader refuses it even when asked to read it. Text of any kind
  // it still reads when asked, as the body of a message without headers.
  bool binary;
};

// The kinds told by what the content holds rather than by a signature.
extern const Kind kMimeMessage;    // starts with a header field: MIME text
extern const Kind kMboxMailbox;    // several messages, each after an mbox "From " line
extern const Kind kEmptyFile;      // no bytes at all
extern const Kind kUnknownText;    // anything else without a NUL byte
extern const Kind kUnknownBinary;  // anything else with one

// The kind of a message of `format`.
const Kind& KindOf(MessageFormat format);

// The bytes the judgement looks at, from the start; what lies beyond never changes it.
inline constexpr size_t kHeadSize = 64 * 1024;

// True when `line` is a header field: a name of printable ASCII other than blank and
// colon, then a colon, with blanks or TABs allowed before the colon (the obsolete form
// "Subject :"). The value after the colon may hold anything, 8-bit bytes included.
bool IsHeaderField(std::string_view line);

// What `bytes` (the start of a file, or all of it) are. After an optional UTF-8 byte-order
// mark, blank lines and one mbox "From " line, a message starts with a header field (the
// first one may be indented, folded onto nothing); content that does not is no message.
// Signatures are tested first, so a file of a known kind is named whatever follows.
const Kind& Judge(std::string_view bytes);

// The kind to refuse `bytes` as when the .eml reader is asked to read them, or null to read
// them: content without a header field that is binary (a kind never text, or a NUL byte
// in the head), so that a PDF document or an .msg file read as MIME fails rather than
// loading as a body of bytes. Text without headers is read, as it always was.
const Kind* NotMimeText(std::string_view bytes);

// "File NAME is a PDF document, not a mail message", or, without a file name (a stream
// was read), "The content is ...".
std::string ErrorText(const Kind& kind, const std::string& file_name);

}  // namespace kx::content
