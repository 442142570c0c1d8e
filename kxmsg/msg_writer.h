// The MSG writer: a property tree written as an Outlook .msg compound file, laid out as
// Outlook lays it out so that other programs read what we read.
// WriteMsgFormat (kxmsg/output_writers.h) is the entry point, reached through kx::Write.
#pragma once

#include <cstdint>
#include <string>

#include "kxmsg/property.h"
#include "platform/stream.h"

namespace kx {

namespace cfb {
class Storage;
}  // namespace cfb

// Writes `list` as an .msg message into `storage`, the root storage of a new compound
// file: node for node with `save_all_properties`, else the well-known properties of a
// reduced message. RTF bodies that do not go back as read are encoded in `rtf_form`. The
// tree must outlive the compound file's commit: large values are handed to it without a
// copy.
void WriteMsg(const TMSGProperties& list, cfb::Storage& storage, bool save_all_properties,
              RtfStreamForm rtf_form = RtfStreamForm::kCompressed);

// The bytes of the value stream ("__substg1.0_XXXXXXXX") of `property`, by the type of its
// TagID, written to `stream`. 8-bit strings go out as held; an RTF body as
// TMSGPropertyCompressedRTF::StreamBytes gives it. Returns the bytes written.
uint64_t WriteValueStream(const TMSGProperty& property, TStream& stream,
                          RtfStreamForm rtf_form = RtfStreamForm::kCompressed);

// The name under which a node with sub-properties is written: "__properties_version1.0"
// for a property-stream container, "__nameid_version1.0" for the named-property map, the
// storage name the node holds, "__substg1.0_" and the tag's digits for an object node.
// Recipient and attachment storages are numbered by the writer, apart from this.
std::u16string ContainerName(const TMSGProperty& property);

// 16 bytes of a GUID from its text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces may be
// left out); raises EConvertError for any other text.
std::string GuidBytes(std::string_view text);

}  // namespace kx
