// Giving any property tree the shape of a tree read from an .msg file, so that the MSG
// writer can write it node for node: a top-level property stream, recipient and attachment
// storages named and numbered as Outlook names them, and the standard MAPI properties that
// other readers look for.
//
// The shaped tree is laid out as the MSG reader lays out what it reads, element by element
// in the order a compound file lists them: the named-property map, then one value node
// "__substg1.0_XXXXXXXX" per variable-length property (strings, binary, objects), then the
// property-stream container (one entry per property: fixed-size values with their value,
// variable-length ones without a value but with the size Outlook states for them), then the
// recipient storages, then the attachment storages. Entries carry the flags 6 (readable,
// writable) that Outlook gives them; the container's header is left empty for the writer
// to fill in with the counts.
//
// What a reader of the written file sees is what the accessors give for the source:
// - 8-bit strings become UTF-16 strings (0x001F) of their value text, so no character
//   depends on a code page; where the source holds a property both ways, the UTF-16 value
//   is kept. A single-valued 8-bit multi-valued string (the EML reader's header tags
//   0x101E) becomes a plain UTF-16 string as well.
// - The HTML body is written as Outlook writes it, as binary 0x10130102 with the bytes the
//   source holds, and the message declares the code page of those bytes: for a tree whose
//   reader stores its own 8-bit text (.eml), MESSAGE_CODEPAGE and INTERNET_CPID become the
//   library's 8-bit encoding (UTF-8 unless a caller chose another), since that is what the
//   bytes are in; other trees keep their code pages, or declare the one their 8-bit text
//   was read in when they name none.
// - Attachments are exactly those of GetAttachment, in order; other containers of the
//   source (the body parts of an .eml, attachment rows without data) are left out. An
//   attachment whose object holds a TNEF stream (a message embedded in a winmail.dat)
//   becomes an embedded message storage of its own, shaped the same way.
// - Standard properties the source lacks are added from the accessors (sender, display
//   lists, recipient addresses, attachment names and methods, dates, message class, ...).
// - Properties of types the format has no place for, and second values of a tag (a
//   multi-valued TNEF property read as repeated single values), are dropped; a tag is
//   written once.
#pragma once

#include <memory>

#include "kxmsg/message.h"
#include "kxmsg/property.h"

namespace kx {

// True when `list` already has the shape of a message read from an .msg file: one of its
// items is a top-level (or embedded-message) property-stream container.
bool HasMsgShape(const TMSGProperties& list);

// A new tree in .msg shape that holds what `source` holds (a tree read from .eml or TNEF,
// or built by a caller), with the standard properties added where it lacks them. A tree
// that already has the shape is copied node for node, classes and headers included.
std::unique_ptr<TKXMessage> ShapeForMsg(const TMSGProperties& source);

}  // namespace kx
