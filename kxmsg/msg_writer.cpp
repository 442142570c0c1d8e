// The MSG writer. A tree is written node for node: a node with sub-properties becomes a
// storage, or the property stream when it is a property-stream container; a node without
// them becomes the value stream named after its tag. What other programs need on top of
// that is mended here, whatever reader made the tree:
// - property-stream entries of 16 bytes tagged with the MAPI type, fixed-size values in
//   the entry, variable-length ones in their stream with the entry stating their size;
// - headers with the recipient and attachment counts, storages named and numbered as
//   Outlook names them;
// - 8-bit text only where the file names the code page it is in, UTF-16 otherwise;
// - RTF bodies compressed, as Outlook writes them (uncompressed when the caller asks).
// A tree read from an .msg file is written back with the bytes it was read from.

#include "kxmsg/msg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "kxmsg/msg_layout.h"
#include "kxmsg/msg_reader_internal.h"
#include "kxmsg/msg_shape.h"
#include "kxmsg/output_writers.h"
#include "kxmsg/tags_internal.h"
#include "platform/cfb/cfb.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace kx {

namespace {

using namespace msg_layout;

// Header sizes of the property stream by the object it describes.
constexpr size_t kTopLevelHeaderSize = 32;
constexpr size_t kEmbeddedHeaderSize = 24;
constexpr size_t kSubObjectHeaderSize = 8;
// Where the counts sit in a message's header.
constexpr size_t kNextRecipientAt = 8;
constexpr size_t kNextAttachmentAt = 12;
constexpr size_t kRecipientCountAt = 16;
constexpr size_t kAttachmentCountAt = 20;

// The well-known properties of a reduced message, in the order they are written. An 8-bit
// string tag stands for its UTF-16 twin too, looked for right after it (files from Outlook
// hold the UTF-16 ones), and the HTML body is looked for in its binary form as well.
constexpr uint32_t kReducedTags[] = {kMessageClassTag,
                                     TagOf(kOriginalMessageClassId, kTypeString8),
                                     kOriginalDisplayBccTag,
                                     kOriginalDisplayCcTag,
                                     TagOf(kDisplayToId, kTypeString8),
                                     kDisplayCcTag,
                                     kDisplayBccTag,
                                     kSentRepresentingNameTag,
                                     kReceivedRepresentingNameTag,
                                     kSentRepresentingEmailAddressTag,
                                     kReceivedRepresentingEmailAddressTag,
                                     kSubjectTag,
                                     kSubjectPrefixTag,
                                     kNormalizedSubjectTag,
                                     kConversationTopicTag,
                                     kClientSubmitTimeTag,
                                     TagOf(kInternetMessageIdId, kTypeString8),
                                     kBodyTag,
                                     kBodyHtmlTag,
                                     kSearchKeyTag};

enum class Place { kRoot, kEmbeddedMessage, kRecipient, kAttachment, kOther };

std::u16string HexDigits(uint32_t tag) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string digits;
  for (int shift = 28; shift >= 0; shift -= 4) digits.push_back(kHex[(tag >> shift) & 0xF]);
  return digits;
}

std::u16string ValueStreamName(uint32_t tag) {
  return std::u16string(kValuePrefix) + HexDigits(tag);
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool IsEightHexDigits(std::u16string_view text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), IsHexDigit);
}

// "<prefix>XXXXXXXX" with eight hex digits; the number into `number`.
bool ParseNumberedName(std::u16string_view name, std::u16string_view prefix, uint32_t& number) {
  if (name.size() != prefix.size() + 8 || name.substr(0, prefix.size()) != prefix) return false;
  uint32_t value = 0;
  for (char16_t c : name.substr(prefix.size())) {
    if (c >= u'0' && c <= u'9') {
      value = value << 4 | static_cast<uint32_t>(c - u'0');
    } else if (c >= u'A' && c <= u'F') {
      value = value << 4 | static_cast<uint32_t>(c - u'A' + 10);
    } else if (c >= u'a' && c <= u'f') {
      // Some writers number in lower case; names compare without case in a compound file.
      value = value << 4 | static_cast<uint32_t>(c - u'a' + 10);
    } else {
      return false;
    }
  }
  number = value;
  return true;
}

// A compound-file element name: 1 to 31 UTF-16 units, none of the four the format forbids.
bool IsStorageName(std::u16string_view name) {
  if (name.empty() || name.size() > 31) return false;
  return name.find_first_of(u"/\\:!") == std::u16string_view::npos;
}

std::u16string NodeText(const TMSGProperty& property) {
  if (property.Value().IsEmptyOrNull()) return {};
  return property.GetValueText();
}

bool IsPropertyStreamContainer(const TMSGProperty& property) {
  if (dynamic_cast<const TMSGPropertyWithHeader*>(&property) != nullptr) return true;
  return !property.SubProperties().Empty() && NodeText(property) == kPropertiesStream;
}

// Nodes written as storages even when they hold nothing, as the reader met them.
bool IsStorageNode(const TMSGProperty& property) {
  if (!property.SubProperties().Empty()) return true;
  const uint32_t tag = property.TagID();
  // A storage the reader named (its value is the name as text) stays one, however little
  // of it the reader kept.
  return tag == kNamedPropertyMapTag || tag == kRecipientTag || tag == kAttachmentTag ||
         ((tag == kAttachDataObjectTag || tag == 0) && property.Value().Kind() == VarKind::kText &&
          !IsPropertyStreamContainer(property));
}

// A message list: the root of a tree, or the list of an embedded message.
bool IsMessageList(const TMSGProperties& list) {
  const TMSGProperty* parent = list.ParentProperty();
  return parent == nullptr || parent->TagID() == kAttachDataObjectTag;
}

const TMSGProperties& TreeRoot(const TMSGProperties& list) {
  const TMSGProperties* current = &list;
  while (current->ParentProperty() != nullptr &&
         current->ParentProperty()->Collection() != nullptr) {
    current = current->ParentProperty()->Collection();
  }
  return *current;
}

// --- Numbers into bytes -------------------------------------------------------------------

template <class T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <class T>
void PutAt(std::string& out, size_t at, T value) {
  if (at + sizeof(T) <= out.size()) std::memcpy(out.data() + at, &value, sizeof(T));
}

template <class T>
T GetAt(const std::string& bytes, size_t at) {
  T value{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// A double to a 64-bit integer, rounded, without the undefined behaviour of a cast of a
// value out of range (a NaN gives 0).
int64_t RoundToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(std::llround(value));
}

int64_t CurrencyRawOf(const Variant& value) {
  if (value.Kind() == VarKind::kCurrency) return value.CurrencyRaw();
  // Value streams of currency are read as the double of their raw 64-bit number.
  return RoundToInt64(value.ToDouble());
}

std::string Utf16Bytes(std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

// The 8-byte field of an inline type's entry.
uint64_t EncodeEntryField(uint16_t type, const Variant& value) {
  if (value.IsEmptyOrNull()) return 0;
  std::string bytes;
  switch (type) {
    case kTypeShort:
      Put<int16_t>(bytes, static_cast<int16_t>(value.ToInt()));
      break;
    case kTypeLong:
    case kTypeError:
      Put<int32_t>(bytes, value.ToInt());
      break;
    case kTypeFloat:
      Put<float>(bytes, static_cast<float>(value.ToDouble()));
      break;
    case kTypeDouble:
    case kTypeAppTime:
      Put<double>(bytes, value.ToDouble());
      break;
    case kTypeCurrency:
      Put<int64_t>(bytes, CurrencyRawOf(value));
      break;
    case kTypeBoolean:
      Put<uint8_t>(bytes, value.ToBool() ? 1 : 0);
      break;
    case kTypeInt64:
      Put<int64_t>(bytes, RoundToInt64(value.ToDouble()));
      break;
    case kTypeSystemTime:
      Put<uint64_t>(bytes, LocalDateTimeToFileTime(value.ToDate()));
      break;
    default:
      break;
  }
  bytes.resize(8, '\0');
  uint64_t field = 0;
  std::memcpy(&field, bytes.data(), 8);
  return field;
}

// The bytes of a value stream for `property` written as type `type` (its own type, or
// kTypeUnicode for an 8-bit string written as UTF-16). Bytes the value holds as they go out are
// returned without a copy (an RTF body going back as read among them); anything encoded
// lands in `scratch`.
std::string_view ValueBytes(const TMSGProperty& property, uint16_t type, RtfStreamForm rtf_form,
                            std::string& scratch) {
  const Variant& value = property.Value();
  if (const auto* rtf = dynamic_cast<const TMSGPropertyCompressedRTF*>(&property)) {
    if (value.IsEmptyOrNull() && property.ValueSize() == 0) return {};
    return rtf->StreamBytes(rtf_form, scratch);
  }
  if (value.IsEmptyOrNull()) return {};
  scratch.clear();
  switch (type) {
    case kTypeShort:
      Put<int16_t>(scratch, static_cast<int16_t>(value.ToInt()));
      return scratch;
    case kTypeLong:
    case kTypeError:
      Put<int32_t>(scratch, value.ToInt());
      return scratch;
    case kTypeFloat:
      Put<float>(scratch, static_cast<float>(value.ToDouble()));
      return scratch;
    case kTypeDouble:
    case kTypeAppTime:
      Put<double>(scratch, value.ToDouble());
      return scratch;
    case kTypeCurrency:
      Put<int64_t>(scratch, CurrencyRawOf(value));
      return scratch;
    case kTypeBoolean:
      Put<uint16_t>(scratch, value.ToBool() ? 1 : 0);
      return scratch;
    case kTypeInt64:
      Put<int64_t>(scratch, RoundToInt64(value.ToDouble()));
      return scratch;
    case kTypeSystemTime:
      Put<uint64_t>(scratch, LocalDateTimeToFileTime(value.ToDate()));
      return scratch;
    case kTypeClsid:
      if (value.Kind() == VarKind::kBytes && value.Bytes().size() == 16 &&
          value.Bytes().front() != '{') {
        return value.Bytes();
      }
      scratch = GuidBytes(value.ToAnsi());
      return scratch;
    case kTypeUnicode:
    case kTypeMultiValued | kTypeUnicode:
      if (value.Kind() == VarKind::kText) {
        scratch = Utf16Bytes(value.Text());
      } else if (type == kTypeUnicode) {
        // An 8-bit string goes out as the text it stands for in its own code page.
        scratch = Utf16Bytes(property.GetValueText());
      } else {
        return value.Bytes();
      }
      return scratch;
    default:
      // 8-bit strings, binary, objects, multi-valued and unknown types: the bytes as held.
      if (value.Kind() == VarKind::kBytes) return value.Bytes();
      if (value.Kind() == VarKind::kText) {
        scratch = value.ToAnsi();
        return scratch;
      }
      return {};
  }
}

// --- The writer ---------------------------------------------------------------------------

class MsgWriter {
 public:
  MsgWriter(const TMSGProperties& root, bool reduced, RtfStreamForm rtf_form)
      : root_(root), reduced_(reduced), rtf_form_(rtf_form) {}

  void WriteFull(cfb::Storage& storage) {
    WriteList(root_, storage, Place::kRoot);
    // An embedded message saved as a file of its own keeps the map that numbers its named
    // properties, which lives beside the outermost message.
    if (root_.ParentProperty() != nullptr &&
        root_.FindProperty(kNamedPropertyMapTag, false, false) == nullptr) {
      const TMSGProperties& top = TreeRoot(root_);
      if (const TMSGProperty* map = top.FindProperty(kNamedPropertyMapTag, false, false)) {
        std::unique_ptr<cfb::Storage> sub = storage.CreateStorage(std::u16string(kNameIdStorage));
        WriteList(map->SubProperties(), *sub, Place::kOther);
      }
    }
  }

  void WriteReduced(cfb::Storage& storage);

 private:
  struct Written {
    const TMSGProperty* node;
    uint64_t size;
  };

  // What is known of one list while it is written.
  struct ListState {
    const TMSGProperties* list = nullptr;
    Place place = Place::kOther;
    bool keep_eight_bit = true;
    // Value streams written, by the tag they were written under, in the order written.
    std::vector<std::pair<uint32_t, Written>> streams;
    std::map<uint32_t, size_t> stream_index;
    std::set<uint32_t> object_storages;
    // 8-bit string tags written as UTF-16.
    std::set<uint32_t> widened;
    // Tags of the list's own value nodes.
    std::set<uint32_t> own_tags;
    // Nodes met so far per multi-valued tag: the first is the lengths, the rest values.
    std::map<uint32_t, uint32_t> multi_values;
    uint32_t recipients = 0;
    uint32_t attachments = 0;
    uint32_t next_recipient = 0;
    uint32_t next_attachment = 0;
  };

  void WriteList(const TMSGProperties& list, cfb::Storage& storage, Place place);
  void WriteStorageNode(const TMSGProperty& node, const std::u16string& name, cfb::Storage& storage,
                        ListState& state);
  // Writes a value node's stream; false when nothing was written.
  bool WriteValueNode(const TMSGProperty& node, cfb::Storage& storage, ListState& state);
  void WritePropertyStream(const TMSGProperty* container, cfb::Storage& storage, ListState& state,
                           const std::vector<const TMSGProperty*>& extra);
  std::string Header(const TMSGProperty* container, const ListState& state) const;
  void AppendEntry(const TMSGProperty& entry, cfb::Storage& storage, ListState& state,
                   std::set<uint32_t>& listed, std::string& out);
  bool KeepsEightBit(const TMSGProperties& list) const;
  uint16_t WrittenStringType(const TMSGProperty& node, const ListState& state) const;

  const TMSGProperties& root_;
  bool reduced_;
  RtfStreamForm rtf_form_;
};

bool MsgWriter::KeepsEightBit(const TMSGProperties& list) const {
  if (reduced_) return false;
  // A tree read from an .msg file goes back with the bytes it came with.
  if (&root_ == &TreeRoot(root_) && root_.Origin().format == MessageFormat::kMsg) return true;
  // Otherwise 8-bit text stays 8-bit only where the written file names the code page it
  // is in: the message of the list, or one around it that is written too.
  uint32_t declared = 0;
  for (const TMSGProperties* current = &list; current != nullptr;) {
    if (IsMessageList(*current)) {
      declared = current->OwnCodePage();
      if (declared != 0) break;
    }
    if (current == &root_) break;
    const TMSGProperty* parent = current->ParentProperty();
    current = parent != nullptr ? parent->Collection() : nullptr;
  }
  return declared != 0 && declared == list.StringCodePage();
}

uint16_t MsgWriter::WrittenStringType(const TMSGProperty& node, const ListState& state) const {
  if (node.PropertyType() != kTypeString8) return node.PropertyType();
  // Text held as UTF-16 goes out so; 8-bit text where the file cannot name its code page.
  if (node.Value().Kind() == VarKind::kText || !state.keep_eight_bit) return kTypeUnicode;
  return kTypeString8;
}

void MsgWriter::WriteList(const TMSGProperties& list, cfb::Storage& storage, Place place) {
  ListState state;
  state.list = &list;
  state.place = place;
  state.keep_eight_bit = KeepsEightBit(list);

  // Recipient and attachment storages keep a name of Outlook's form; the others are
  // numbered from 0 with the numbers those leave free.
  std::set<uint32_t> used_recipients;
  std::set<uint32_t> used_attachments;
  std::map<const TMSGProperty*, std::u16string> names;
  for (const auto& item : list) {
    const uint32_t tag = item->TagID();
    if ((tag != kRecipientTag && tag != kAttachmentTag) || !IsStorageNode(*item)) continue;
    const std::u16string text = NodeText(*item);
    const bool recipient = tag == kRecipientTag;
    uint32_t number = 0;
    std::set<uint32_t>& used = recipient ? used_recipients : used_attachments;
    if (ParseNumberedName(text, recipient ? kRecipientPrefix : kAttachmentPrefix, number) &&
        used.insert(number).second) {
      names[item.get()] = text;
    }
  }
  uint32_t free_recipient = 0;
  uint32_t free_attachment = 0;
  for (const auto& item : list) {
    const uint32_t tag = item->TagID();
    if ((tag != kRecipientTag && tag != kAttachmentTag) || !IsStorageNode(*item)) continue;
    if (names.count(item.get()) != 0) continue;
    const bool recipient = tag == kRecipientTag;
    std::set<uint32_t>& used = recipient ? used_recipients : used_attachments;
    uint32_t& next = recipient ? free_recipient : free_attachment;
    while (used.count(next) != 0) ++next;
    used.insert(next);
    names[item.get()] =
        std::u16string(recipient ? kRecipientPrefix : kAttachmentPrefix) + HexDigits(next);
  }
  state.recipients = static_cast<uint32_t>(used_recipients.size());
  state.attachments = static_cast<uint32_t>(used_attachments.size());
  state.next_recipient = used_recipients.empty() ? 0 : *used_recipients.rbegin() + 1;
  state.next_attachment = used_attachments.empty() ? 0 : *used_attachments.rbegin() + 1;

  for (const auto& item : list) {
    if (!IsPropertyStreamContainer(*item) && !IsStorageNode(*item) && item->TagID() != 0) {
      state.own_tags.insert(item->TagID());
    }
  }

  // Value streams and storages first, so that the entries can state the sizes written.
  std::vector<const TMSGProperty*> containers;
  for (const auto& item : list) {
    const TMSGProperty& node = *item;
    if (IsPropertyStreamContainer(node)) {
      containers.push_back(&node);
    } else if (IsStorageNode(node)) {
      auto named = names.find(&node);
      WriteStorageNode(node, named != names.end() ? named->second : ContainerName(node), storage,
                       state);
    } else if (node.TagID() != 0) {
      WriteValueNode(node, storage, state);
    }
  }

  for (const TMSGProperty* container : containers) {
    WritePropertyStream(container, storage, state, {});
  }
  // Every message, recipient and attachment has a property stream, whatever tree it
  // came from.
  if (containers.empty()) {
    bool wants = place == Place::kRoot || place == Place::kRecipient || place == Place::kAttachment;
    if (place == Place::kEmbeddedMessage) {
      wants = list.FindProperty(IdKey(kMessageClassId), true, false) != nullptr;
    }
    if (place != Place::kRoot && list.Empty()) wants = false;
    if (wants) WritePropertyStream(nullptr, storage, state, {});
  }
}

void MsgWriter::WriteStorageNode(const TMSGProperty& node, const std::u16string& name,
                                 cfb::Storage& storage, ListState& state) {
  const uint32_t tag = node.TagID();
  if (tag == kAttachDataObjectTag) state.object_storages.insert(tag);
  Place place = Place::kOther;
  if (tag == kRecipientTag) place = Place::kRecipient;
  if (tag == kAttachmentTag) place = Place::kAttachment;
  if (tag == kAttachDataObjectTag) place = Place::kEmbeddedMessage;
  std::unique_ptr<cfb::Storage> sub = storage.CreateStorage(name);
  WriteList(node.SubProperties(), *sub, place);
}

bool MsgWriter::WriteValueNode(const TMSGProperty& node, cfb::Storage& storage, ListState& state) {
  if ((node.PropertyType() & kTypeMultiValued) != 0 && IsStreamedType(node.PropertyType())) {
    // A multi-valued property of variable length: a stream of lengths, then one stream per
    // value named with its index, as the reader keeps them (values after the lengths).
    const uint32_t seen = state.multi_values[node.TagID()]++;
    if (seen > 0 && state.stream_index.count(node.TagID()) != 0) {
      std::unique_ptr<cfb::Stream> stream =
          storage.CreateStream(ValueStreamName(node.TagID()) + u"-" + HexDigits(seen - 1));
      std::string scratch;
      const std::string_view bytes = ValueBytes(node, node.PropertyType(), rtf_form_, scratch);
      stream->Write(bytes.data(), bytes.size());
      return true;
    }
  }
  const uint16_t type = WrittenStringType(node, state);
  const uint32_t tag = TagOf(node.PropertyID(), type);
  // An 8-bit string whose UTF-16 twin is in the list gives way to it.
  if (type != node.PropertyType() && state.own_tags.count(tag) != 0) return false;
  if (state.stream_index.count(tag) != 0) return false;

  // An OLE object kept as the bytes of a compound file goes back as the storage it was.
  if (node.TagID() == kAttachDataObjectTag && node.Value().Kind() == VarKind::kBytes &&
      cfb::CompoundFile::IsCompoundData(node.Value().Bytes())) {
    const std::u16string name = ValueStreamName(tag);
    try {
      std::unique_ptr<cfb::CompoundFile> object =
          cfb::CompoundFile::OpenMemory(node.Value().Bytes());
      std::unique_ptr<cfb::Storage> sub = storage.CreateStorage(name);
      object->Root().CopyTo(*sub);
      state.object_storages.insert(tag);
      return true;
    } catch (const EStorageError&) {
      // A damaged one goes out as the bytes it is.
    }
  }

  std::unique_ptr<cfb::Stream> stream = storage.CreateStream(ValueStreamName(tag));
  std::string scratch;
  const std::string_view bytes = ValueBytes(node, type, rtf_form_, scratch);
  if (bytes.data() == scratch.data() && !scratch.empty()) {
    stream->Write(bytes.data(), bytes.size());
  } else {
    // Held by the tree, which outlives the commit: no copy.
    stream->Assign(bytes);
  }
  if (type != node.PropertyType()) state.widened.insert(node.TagID());
  state.stream_index[tag] = state.streams.size();
  state.streams.push_back({tag, {&node, bytes.size()}});
  return true;
}

std::string MsgWriter::Header(const TMSGProperty* container, const ListState& state) const {
  const auto* with_header = dynamic_cast<const TMSGPropertyWithHeader*>(container);
  size_t size = with_header != nullptr ? with_header->HeaderSize() : 0;
  switch (state.place) {
    case Place::kRoot:
      size = kTopLevelHeaderSize;
      break;
    case Place::kEmbeddedMessage:
      size = kEmbeddedHeaderSize;
      break;
    case Place::kRecipient:
    case Place::kAttachment:
      size = kSubObjectHeaderSize;
      break;
    case Place::kOther:
      break;
  }
  std::string header = with_header != nullptr ? with_header->Header().substr(0, size) : "";
  header.resize(size, '\0');
  if (state.place == Place::kRoot || state.place == Place::kEmbeddedMessage) {
    // The counts follow what is written; the next identifiers are kept where they are
    // higher (Outlook does not reuse the numbers of removed recipients).
    PutAt<uint32_t>(header, kRecipientCountAt, state.recipients);
    PutAt<uint32_t>(header, kAttachmentCountAt, state.attachments);
    PutAt<uint32_t>(header, kNextRecipientAt,
                    std::max(GetAt<uint32_t>(header, kNextRecipientAt), state.next_recipient));
    PutAt<uint32_t>(header, kNextAttachmentAt,
                    std::max(GetAt<uint32_t>(header, kNextAttachmentAt), state.next_attachment));
  }
  return header;
}

void MsgWriter::AppendEntry(const TMSGProperty& entry, cfb::Storage& storage, ListState& state,
                            std::set<uint32_t>& listed, std::string& out) {
  const uint16_t id = entry.PropertyID();
  uint16_t type = entry.PropertyType();
  // Entries of types no reader knows, and entries without a property, have no place in
  // the 16-byte layout: they would make it unreadable as one.
  if (id == 0 || !IsMapiStoredType(type)) return;
  if (type == kTypeDouble && entry.ValueSize() == 4) type = kTypeFloat;
  const Variant& value = entry.Value();
  uint64_t field = 0;

  if (IsInlineType(type)) {
    // The field as read, while the node still holds the value read from it: padding and
    // the exact instant of a time go back unchanged.
    int32_t ignored = 0;
    field = DecodeEntryField(type, entry.EntryField(), &ignored) == value
                ? entry.EntryField()
                : EncodeEntryField(type, value);
  } else {
    uint32_t tag = TagOf(id, type);
    if (type == kTypeString8 && state.widened.count(tag) != 0) tag = TagOf(id, kTypeUnicode);
    auto found = state.stream_index.find(tag);
    if (found == state.stream_index.end() && type == kTypeString8) {
      found = state.stream_index.find(TagOf(id, kTypeUnicode));
      if (found != state.stream_index.end() && state.own_tags.count(tag) == 0) {
        tag = TagOf(id, kTypeUnicode);
      } else {
        found = state.stream_index.end();
      }
    }
    if (found == state.stream_index.end() && !value.IsEmptyOrNull() &&
        state.object_storages.count(tag) == 0) {
      // An entry that carries its value itself (our earlier layout kept short strings in
      // the entry): the value goes to its stream.
      if (WriteValueNode(entry, storage, state)) {
        tag = state.streams.back().first;
        found = state.stream_index.find(tag);
      }
    }
    const bool same_tag = tag == entry.TagID() && value.IsNull();
    if (type == kTypeObject && state.object_storages.count(tag) != 0) {
      // An object in a storage has no size of its own to state.
      field = same_tag ? entry.EntryField() : 0xFFFFFFFFu;
    } else if (found != state.stream_index.end()) {
      const uint64_t size = state.streams[found->second].second.size;
      const auto stated = static_cast<uint32_t>(entry.ValueSize());
      uint64_t reserved = 0;
      uint32_t stated_out = StatedEntrySize(PropertyTypeOf(tag), size);
      if (same_tag && StatedSizeFits(stated, size)) {
        stated_out = stated;
        reserved = entry.EntryField() & 0xFFFFFFFF00000000u;
      }
      field = reserved | stated_out;
    } else {
      // A variable-length entry whose value is nowhere is left out: no reader could
      // find the value, and an entry without its stream marks the layout as another.
      return;
    }
    type = PropertyTypeOf(tag);
  }
  const uint32_t tag = TagOf(id, type);
  if (!listed.insert(tag).second) return;
  Put<uint16_t>(out, type);
  Put<uint16_t>(out, id);
  Put<uint32_t>(out, entry.Reserved1() != 0 ? entry.Reserved1() : kEntryFlagsReadWrite);
  Put<uint64_t>(out, field);
}

void MsgWriter::WritePropertyStream(const TMSGProperty* container, cfb::Storage& storage,
                                    ListState& state,
                                    const std::vector<const TMSGProperty*>& extra) {
  std::string out = Header(container, state);
  std::set<uint32_t> listed;
  if (container != nullptr) {
    for (const auto& entry : container->SubProperties()) {
      AppendEntry(*entry, storage, state, listed, out);
    }
  }
  for (const TMSGProperty* entry : extra) AppendEntry(*entry, storage, state, listed, out);
  // Values written as streams that the container has no entry for get one: MAPI readers
  // find properties through their entries. Only the message lists, recipients and
  // attachments have entries.
  if (state.place != Place::kOther) {
    for (size_t i = 0; i < state.streams.size(); ++i) {
      const auto [tag, written] = state.streams[i];
      const uint16_t type = PropertyTypeOf(tag);
      if (PropertyIDOf(tag) == 0 || !IsMapiStoredType(type) || listed.count(tag) != 0) continue;
      uint64_t field = 0;
      if (IsStreamedType(type)) {
        field = StatedEntrySize(type, written.size);
      } else if (IsInlineType(type)) {
        field = EncodeEntryField(type, written.node->Value());
      } else {
        continue;
      }
      listed.insert(tag);
      Put<uint16_t>(out, type);
      Put<uint16_t>(out, PropertyIDOf(tag));
      Put<uint32_t>(out, kEntryFlagsReadWrite);
      Put<uint64_t>(out, field);
    }
  }
  std::unique_ptr<cfb::Stream> stream = storage.CreateStream(std::u16string(kPropertiesStream));
  stream->Write(out.data(), out.size());
}

void MsgWriter::WriteReduced(cfb::Storage& storage) {
  ListState state;
  state.list = &root_;
  state.place = Place::kRoot;
  state.keep_eight_bit = false;
  for (const auto& item : root_) {
    if (!IsPropertyStreamContainer(*item) && item->SubProperties().Empty()) {
      state.own_tags.insert(item->TagID());
    }
  }

  const TMSGProperty* container = nullptr;
  for (const auto& item : root_) {
    if (dynamic_cast<const TMSGPropertyTopLevel*>(item.get()) != nullptr ||
        dynamic_cast<const TMSGPropertyEmbeddedMessage*>(item.get()) != nullptr) {
      container = item.get();
      break;
    }
  }

  std::vector<uint32_t> tags;
  for (const uint32_t tag : kReducedTags) {
    tags.push_back(tag);
    if (PropertyTypeOf(tag) == kTypeString8) tags.push_back(TagOf(PropertyIDOf(tag), kTypeUnicode));
    if (tag == kBodyHtmlTag) tags.push_back(kBodyHtmlBinTag);
  }
  std::set<uint32_t> seen;
  std::vector<const TMSGProperty*> entries;
  for (const uint32_t tag : tags) {
    if (!seen.insert(tag).second) continue;
    const TMSGProperty* node = nullptr;
    for (const auto& item : root_) {
      if (item->TagID() == tag && item->SubProperties().Empty()) {
        node = item.get();
        break;
      }
    }
    if (node != nullptr && !IsInlineType(node->PropertyType())) {
      WriteValueNode(*node, storage, state);
      continue;
    }
    // Fixed-size values (the date among them) live in the property-stream container.
    if (node == nullptr && container != nullptr) {
      node = container->SubProperties().FindProperty(tag, false, false);
    }
    if (node != nullptr && IsInlineType(node->PropertyType())) entries.push_back(node);
  }
  WritePropertyStream(nullptr, storage, state, entries);
}

// Builds the compound file of `list` in memory (large values borrowed from the tree) and
// writes it out.
void SaveList(const TMSGProperties& list, bool save_all_properties, RtfStreamForm rtf_form,
              TStream& destination) {
  std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::CreateMemory();
  WriteMsg(list, file->Root(), save_all_properties, rtf_form);
  file->CommitTo(destination);
}

template <class Save>
void SaveShaped(const TMSGProperties& list, Save&& save) {
  if (HasMsgShape(list)) {
    save(list);
    return;
  }
  std::unique_ptr<TKXMessage> shaped = ShapeForMsg(list);
  save(shaped->Properties());
}

}  // namespace

std::string GuidBytes(std::string_view text) {
  std::string_view digits = text;
  if (digits.size() == 38 && digits.front() == '{' && digits.back() == '}') {
    digits = digits.substr(1, 36);
  }
  auto fail = [&]() -> std::string {
    throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
  };
  if (digits.size() != 36 || digits[8] != '-' || digits[13] != '-' || digits[18] != '-' ||
      digits[23] != '-') {
    return fail();
  }
  std::string hex;
  for (char c : digits) {
    if (c != '-') hex.push_back(c);
  }
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  unsigned char bytes[16];
  for (size_t i = 0; i < 16; ++i) {
    const int high = nibble(hex[2 * i]);
    const int low = nibble(hex[2 * i + 1]);
    if (high < 0 || low < 0) return fail();
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  // The first three groups are little-endian numbers; the last two are bytes in order.
  std::swap(bytes[0], bytes[3]);
  std::swap(bytes[1], bytes[2]);
  std::swap(bytes[4], bytes[5]);
  std::swap(bytes[6], bytes[7]);
  return std::string(reinterpret_cast<const char*>(bytes), 16);
}

std::u16string ContainerName(const TMSGProperty& property) {
  if (IsPropertyStreamContainer(property)) return std::u16string(kPropertiesStream);
  if (property.TagID() == kNamedPropertyMapTag) return std::u16string(kNameIdStorage);
  std::u16string text = NodeText(property);
  // The reader keeps only the digits of "__substg1.0_3701000D"; the storage goes back
  // where Outlook puts it.
  if (text.empty()) text = HexDigits(property.TagID());
  if (IsEightHexDigits(text)) return std::u16string(kValuePrefix) + text;
  if (IsStorageName(text)) return text;
  return ValueStreamName(property.TagID());
}

uint64_t WriteValueStream(const TMSGProperty& property, TStream& stream, RtfStreamForm rtf_form) {
  std::string scratch;
  const std::string_view bytes = ValueBytes(property, property.PropertyType(), rtf_form, scratch);
  stream.Write(bytes.data(), bytes.size());
  return bytes.size();
}

void WriteMsg(const TMSGProperties& list, cfb::Storage& storage, bool save_all_properties,
              RtfStreamForm rtf_form) {
  MsgWriter writer(list, !save_all_properties, rtf_form);
  if (save_all_properties) {
    writer.WriteFull(storage);
  } else {
    writer.WriteReduced(storage);
  }
}

void WriteMsgFormat(const TMSGProperties& tree, TStream& out, const WriteOptions& options) {
  SaveShaped(tree, [&](const TMSGProperties& list) {
    SaveList(list, !options.reduced, options.rtf_form, out);
  });
}

}  // namespace kx
