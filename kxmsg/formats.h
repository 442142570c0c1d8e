// The three message formats the library reads, told apart by their first bytes, and one
// call that loads a file of any of them. The command, the viewer and callers share it, so
// that a file is read the same way whoever opens it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "message.h"

namespace kx {

// MessageFormat (msg, tnef, eml) is declared with the tree's origin (tree_origin.h).

// "msg", "tnef", "eml".
const char* FormatName(MessageFormat format);
// The format named by `name` ("msg", "tnef", "eml"); nothing for any other name.
std::optional<MessageFormat> ParseFormatName(std::string_view name);

namespace content {
struct Kind;  // a row of the library's table of kinds of content (content_kind.h)
}

// What content is, judged from its first bytes: a message of one of the three formats, or
// something that is no message, with what it looks like ("a PDF document").
class FormatDetection {
 public:
  // A message of `format`; implicit, so that a format stands for its detection.
  FormatDetection(MessageFormat format);
  // A detection of the given kind (the library's own detection makes these).
  explicit FormatDetection(const content::Kind& kind) : kind_(&kind) {}

  bool IsMessage() const;
  // The format of a message. For content that is no message, raises kx::Exception with
  // the text ErrorText gives without a file name.
  MessageFormat Format() const;
  // Callers that took the detection as a MessageFormat still can; content that is no
  // message then raises (as Format does) rather than being read as MIME text.
  operator MessageFormat() const { return Format(); }
  // What content that is no message looks like: "a PDF document", "an Outlook archive
  // (.pst)", "a ZIP archive", "UTF-16 text", ...; empty when nothing more is known (and
  // for a message).
  std::string_view LooksLike() const;
  // The error for a file of this content: "File NAME is a PDF document, not a mail
  // message", "File NAME is not a mail message", "File NAME is UTF-16 text: mail in
  // UTF-16 is not read (save it as UTF-8)"; "The content is ..." without a name.
  std::string ErrorText(const std::string& file_name) const;

  friend bool operator==(const FormatDetection& a, const FormatDetection& b) {
    return a.IsMessage() == b.IsMessage() &&
           (a.IsMessage() ? a.Format() == b.Format() : a.LooksLike() == b.LooksLike());
  }
  friend bool operator==(const FormatDetection& a, MessageFormat b) {
    return a.IsMessage() && a.Format() == b;
  }

 private:
  const content::Kind* kind_;
};

// Judged from the first bytes (at most the first 64 KiB; what lies beyond never changes
// the judgement). The compound-file signature D0 CF 11 E0 A1 B1 1A E1 is an .msg file, the
// TNEF signature 78 9F 3E 22 a TNEF stream. MIME text has no signature: after an optional
// UTF-8 byte-order mark, blank lines and one mbox "From " line it starts with a header
// field (a name of printable ASCII without blank or colon, then a colon; "Name :", with
// blanks before the colon, counts). Anything else is no message: a few kinds are named by
// their signature (PDF, ZIP, .pst, images, gzip, ELF, UTF-16 text), two or more messages
// after mbox "From " lines are an mbox mailbox, and the rest, an empty file included, is
// simply not a mail message.
FormatDetection DetectFormat(std::string_view first_bytes);
// The same for a file: its first 64 KiB. A file that cannot be opened or read counts as
// MIME text; loading it then reports why it cannot be read.
FormatDetection DetectFileFormat(const std::string& path);

// A new, empty reader for the format: TKXMSGFile, TKXTNEFFile or TKXEMLFile.
std::unique_ptr<TKXMessage> MakeReader(MessageFormat format);

// Loads the file with the reader of `forced`, else of the format its content shows; a
// file whose content is no message raises kx::Exception with the detection's ErrorText.
// Raises what the reader raises (kx::Exception and its kinds, std::bad_alloc).
std::unique_ptr<TKXMessage> LoadMessageFile(const std::string& path,
                                            std::optional<MessageFormat> forced = {});

}  // namespace kx
