/*
 * Keeps one property tree per reader, emptied rather than replaced between loads, so references to
 * the root list stay valid.
 */
#include "kxmsg/message.h"

#include "kxmsg/KXMSGCnst.h"
#include "platform/exception.h"

namespace kx {

TKXMessage::TKXMessage() : properties_(std::make_unique<TMSGProperties>(this)) {}

TKXMessage::~TKXMessage() = default;

void TKXMessage::Clear() {
  if (properties_) {
    properties_->Clear();
    RecordOrigin();
  }
  warnings_.Clear();
}

void TKXMessage::LoadFromStream(TStream&) { Clear(); }

void TKXMessage::LoadFromFile(const std::string& file_name) {
  // Checked before Clear, so the earlier warnings survive too.
  if (!FileExists(file_name)) throw Exception(FormatFileMessage(kMsgFileNotFound, file_name));
  Clear();
}

}  // namespace kx
