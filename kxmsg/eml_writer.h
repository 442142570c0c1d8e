// The EML writer: a property tree written as an Internet message (MIME).
// WriteEmlFormat (kxmsg/output_writers.h) is the entry point; the generator banner that
// the reports share is kGeneratorBanner (KXMSGCnst.h).
//
// The message has the header block of the original format (From, To, Cc, Bcc, Subject,
// Date, Message-ID, MIME-Version, Content-Type, Content-Transfer-Encoding, X-Priority,
// X-Mailer), then its bodies and attachments:
// - no attachment, one body: a single text part;
// - no attachment, two or more bodies: multipart/alternative (plain, RTF, HTML);
// - attachments: multipart/mixed holding first the body (one text part, or a
//   multipart/alternative of the bodies with the inner boundary), then the attachments;
//   an embedded message is a message/rfc822 part written by this same writer.
// A message with an RTF body and no HTML body gets the HTML that the RTF stands for as a
// body of its own. Text goes out in the message's charset, or in UTF-8 where that
// charset cannot hold a part or a header value (or the message names none); bodies are
// quoted-printable, header values outside ASCII encoded words, attachment names outside
// ASCII RFC 2231 parameters.
#pragma once

#include "kxmsg/property.h"

namespace kx {

// Embedded messages nested deeper than this below the written message are left out, so a
// tree that nests without end cannot exhaust the stack.
inline constexpr int kMaxEmlEmbeddingDepth = 16;

// The outer boundary, and the prefix of the inner boundary of the bodies of a message with
// attachments. A boundary gets a numbered suffix ("_1", ...) when what it encloses holds
// its text.
inline constexpr char kEmlOuterBoundary[] = "AB9DB43ABB3246E63E5";
inline constexpr char kEmlInnerBoundaryPrefix[] = "=_NextPart_";

}  // namespace kx
