// The names by which an .msg file lays out a message, shared by the MSG reader, the MSG
// writer and the shaping of other trees for the writer. The container tags they go with
// are in tags_internal.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "kxmsg/tags_internal.h"

namespace kx::msg_layout {

// Element names.
inline constexpr std::u16string_view kPropertiesStream = u"__properties_version1.0";
inline constexpr std::u16string_view kNameIdStorage = u"__nameid_version1.0";
inline constexpr std::u16string_view kValuePrefix = u"__substg1.0_";
inline constexpr std::u16string_view kRecipientPrefix = u"__recip_version1.0_#";
inline constexpr std::u16string_view kAttachmentPrefix = u"__attach_version1.0_#";

// The streams of the named-property map storage, by the tags in their names: GUIDs,
// entries and names.
inline constexpr uint32_t kNameIdGuidStreamTag = 0x00020102;
inline constexpr uint32_t kNameIdEntryStreamTag = 0x00030102;
inline constexpr uint32_t kNameIdStringStreamTag = 0x00040102;

// The flags of a property-stream entry that Outlook writes: readable and writable.
inline constexpr uint32_t kEntryFlagsReadWrite = 0x00000006;

}  // namespace kx::msg_layout
