// Private to msg_shape*.cpp: the properties of one message, recipient or attachment on
// their way into the .msg shape, and the walk that shapes a message.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kxmsg/message.h"
#include "kxmsg/property.h"

namespace kx::shape {

// Which value wins when two source properties end up under one tag: a value the source
// holds in that very form, over one converted into it (an 8-bit string made UTF-16), over
// a standard property made up from the accessors.
enum class Rank : uint8_t { kStandard = 0, kConverted = 1, kSource = 2 };

enum class ContainerKind : uint8_t { kTopLevel, kEmbeddedMessage, kRecipient, kAttachment };

struct EmbeddedMessage;

// The properties of one object (message, recipient or attachment), one value per tag,
// kept in tag order.
class PropertySet {
 public:
  struct Pending {
    Variant value;
    // The value's size in its stream (for a fixed-size value, its width).
    int32_t size = 0;
    Rank rank = Rank::kStandard;
    // The compressed RTF body, and the stream form it was read in.
    bool rtf = false;
    uint8_t rtf_kind = 0;
    // An attachment's embedded message, written as a storage in place of a value.
    std::unique_ptr<EmbeddedMessage> embedded;
  };

  // Keeps the value unless the tag already holds one of the same or a higher rank; true
  // when it was kept.
  bool Put(uint32_t tag, Variant value, int32_t size, Rank rank);
  void PutText(uint32_t tag, std::u16string text, Rank rank);
  void PutInt(uint32_t tag, int32_t value, Rank rank);
  // Replaces whatever the tag holds.
  void Override(uint32_t tag, Variant value, int32_t size);
  // A source property in the form it takes in an .msg file (see msg_shape.h); dropped
  // when it has none.
  void AddSource(const TMSGProperty& node);

  bool HasId(uint16_t id) const;
  const Pending* FindId(uint16_t id) const;
  Pending* Find(uint32_t tag);
  // The UTF-16 text held under the identifier ("" when none or not a text).
  std::u16string TextOf(uint16_t id) const;

  // Appends the value nodes and then the property-stream container of the kind to
  // `target`. The values are moved out.
  void Emit(TMSGProperties& target, ContainerKind kind);

 private:
  std::map<uint32_t, Pending> by_tag_;
};

// A message to be written as the object of an attachment: a tree copied as it stands
// (`clone`, a storage read from .msg), or a message list to shape (`source`, kept alive by
// `owner` when it was read here from the attachment's bytes).
struct EmbeddedMessage {
  const TMSGProperty* clone = nullptr;
  const TMSGProperties* source = nullptr;
  std::unique_ptr<TKXMessage> owner;
  int depth = 0;

  void Fill(TMSGProperties& target) const;
};

class Shaper {
 public:
  explicit Shaper(int depth) : depth_(depth) {}
  // Fills `target` with the .msg shape of the message `source`: a root message, or the
  // message embedded in an attachment.
  void ShapeMessage(const TMSGProperties& source, TMSGProperties& target, bool embedded);

 private:
  // The embedded message an attachment's object (0x3701000D) holds, or nullptr.
  std::unique_ptr<EmbeddedMessage> EmbeddedFrom(const TMSGProperty& object);

  int depth_;
};

// Standard properties (msg_shape_standard.cpp), each added only where the object lacks it.
void AddMessageStandards(const TMSGProperties& source, PropertySet& properties);
void AddRecipientStandards(int index, PropertySet& recipient);
void AddAttachmentStandards(const TMSGProperty& container, int index, bool embedded,
                            PropertySet& attachment);

}  // namespace kx::shape
