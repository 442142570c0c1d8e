// The names and tags by which an .msg file lays out a message, shared by the MSG reader,
// the MSG writer and the shaping of other trees for the writer.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx::msg_layout {

// Container tags of the property tree.
inline constexpr uint32_t kNamedPropertyMapTag = 0x00010000;
inline constexpr uint32_t kRecipientTag = 0x0C000000;
inline constexpr uint32_t kAttachmentTag = 0x37000000;
// An attachment's object: an embedded message's storage, or an OLE object.
inline constexpr uint32_t kAttachDataObjectTag = 0x3701000D;
inline constexpr uint32_t kCompressedRtfTag = 0x10090102;

// Element names.
inline constexpr std::u16string_view kPropertiesStream = u"__properties_version1.0";
inline constexpr std::u16string_view kNameIdStorage = u"__nameid_version1.0";
inline constexpr std::u16string_view kValuePrefix = u"__substg1.0_";
inline constexpr std::u16string_view kRecipientPrefix = u"__recip_version1.0_#";
inline constexpr std::u16string_view kAttachmentPrefix = u"__attach_version1.0_#";

// The flags of a property-stream entry that Outlook writes: readable and writable.
inline constexpr uint32_t kEntryFlagsReadWrite = 0x00000006;

}  // namespace kx::msg_layout
