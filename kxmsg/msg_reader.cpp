// The .msg reader: walks the compound file storage by storage and mirrors it in the
// property tree. Each storage becomes a container node, each value stream one property,
// each property stream one container holding its fixed-size entries. Nothing is resolved
// further: named-property streams stay binary, header bytes stay raw, 8-bit strings stay
// as stored.

#include "kxmsg/msg_reader.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/category.h"
#include "kxmsg/limits.h"
#include "kxmsg/msg_layout.h"
#include "kxmsg/msg_reader_internal.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"
#include "platform/cfb/cfb.h"
#include "platform/exception.h"

namespace kx {

namespace {

using namespace msg_layout;

constexpr std::u16string_view kSidePropsStream = u"Olk10SideProps_0001";

// Streams whose bytes are the attachment's object data itself.
constexpr std::array<std::u16string_view, 3> kObjectDataStreams = {u"\u0001Ole10Native",
                                                                   u"Workbook", u"WordDocument"};

// Element names by which an attachment-data storage shows that it holds an OLE object
// rather than an embedded message.
constexpr std::array<std::u16string_view, 7> kOleMarkers = {u"\u0001Ole",
                                                            u"\u0001CompObj",
                                                            u"\u0001Ole10Native",
                                                            u"\u0002OlePres000",
                                                            u"\u0003MailStream",
                                                            u"\u0005SummaryInformation",
                                                            u"\u0005DocumentSummaryInformation"};

bool Contains(std::u16string_view name, std::u16string_view word) {
  return name.find(word) != std::u16string_view::npos;
}

// The value of each ASCII hex digit, 0xFF for every other character below U+0080.
constexpr std::array<uint8_t, 128> kHexDigits = [] {
  std::array<uint8_t, 128> digits{};
  for (uint8_t& digit : digits) digit = 0xFF;
  for (int i = 0; i < 10; ++i) digits['0' + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    digits['A' + i] = static_cast<uint8_t>(10 + i);
    digits['a' + i] = static_cast<uint8_t>(10 + i);
  }
  return digits;
}();

// The last eight characters of a name, or all of it when it is shorter.
std::u16string_view HexSuffix(std::u16string_view name) {
  return name.substr(name.size() > 8 ? name.size() - 8 : 0);
}

// A name "ends in eight hex digits" when its last eight characters (all of it, when it is
// shorter) are hex digits; that is how "__substg1.0_0037001F" names its tag. An empty name
// has no digits and does not count.
bool ParseHexSuffix(std::u16string_view name, uint32_t& tag) {
  if (name.empty()) return false;
#if defined(__SSE2__)
  if (name.size() >= 8) {
    // Every element name is tested: its last eight units are checked and converted as one
    // vector of digits.
    const __m128i c =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data() + name.size() - 8));
    const __m128i zero = _mm_setzero_si128();
    // Lanes whose unit lies `span` or less above the first of a range.
    auto within = [&](__m128i offset, int16_t span) {
      return _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(span)), zero);
    };
    const __m128i decimal = _mm_sub_epi16(c, _mm_set1_epi16('0'));
    const __m128i upper = _mm_sub_epi16(c, _mm_set1_epi16('A'));
    const __m128i lower = _mm_sub_epi16(c, _mm_set1_epi16('a'));
    const __m128i is_decimal = within(decimal, 9);
    const __m128i is_upper = within(upper, 5);
    const __m128i is_lower = within(lower, 5);
    if (_mm_movemask_epi8(_mm_or_si128(is_decimal, _mm_or_si128(is_upper, is_lower))) != 0xFFFF) {
      return false;
    }
    const __m128i ten = _mm_set1_epi16(10);
    const __m128i digits =
        _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                     _mm_or_si128(_mm_and_si128(is_upper, _mm_add_epi16(upper, ten)),
                                  _mm_and_si128(is_lower, _mm_add_epi16(lower, ten))));
    // One digit a byte, the first character's in the lowest byte; then joined in a
    // register: pairs of digits into bytes, pairs of bytes into halves, halves into the tag.
    const auto d = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(digits, zero)));
    const uint64_t bytes = ((d << 4) | (d >> 8)) & 0x00FF00FF00FF00FFull;
    const uint64_t halves = ((bytes << 8) | (bytes >> 16)) & 0x0000FFFF0000FFFFull;
    tag = static_cast<uint32_t>((halves & 0xFFFF) << 16 | halves >> 32);
    return true;
  }
#endif
  // Every element name is tested, so the digits are checked all at once at the end.
  uint32_t value = 0;
  unsigned bad = 0;
  for (char16_t c : HexSuffix(name)) {
    const unsigned digit = c < 0x80 ? kHexDigits[c] : 0xFF;
    bad |= digit;
    value = value << 4 | (digit & 0xF);
  }
  if (bad > 0xF) return false;
  tag = value;
  return true;
}

// "__substg1.0_XXXXXXXX-NNNNNNNN": value NNNNNNNN of a multi-valued property of variable
// length, whose own stream "__substg1.0_XXXXXXXX" holds the lengths. Such a value is kept
// under the property's tag (after that stream, in index order, as the names sort), so that
// it shows as part of its property and can be written back under its name.
bool ParseElementStreamName(std::u16string_view name, uint32_t& tag) {
  constexpr std::u16string_view kPrefix = u"__substg1.0_";
  if (name.size() != kPrefix.size() + 17 || name.substr(0, kPrefix.size()) != kPrefix ||
      name[kPrefix.size() + 8] != u'-') {
    return false;
  }
  uint32_t index = 0;
  uint32_t value = 0;
  if (!ParseHexSuffix(name.substr(kPrefix.size(), 8), value) ||
      !ParseHexSuffix(name.substr(kPrefix.size() + 9), index) || (value & kTypeMultiValued) == 0) {
    return false;
  }
  tag = value;
  return true;
}

bool IsObjectDataStream(std::u16string_view name) {
  for (std::u16string_view candidate : kObjectDataStreams) {
    if (name == candidate) return true;
  }
  return false;
}

// An element that cannot be opened is skipped, with a warning; the walk goes on with the
// next one. `where` makes the element's path, which only a warning needs.
template <class Open, class Where>
auto TryOpen(Open&& open, LoadWarnings& warnings, Where&& where) -> decltype(open()) {
  try {
    return open();
  } catch (const Exception& error) {
    warnings.Add(where(), std::string("cannot be read: ") + error.what());
    return nullptr;
  }
}

// The container of a property stream, of a class picked by where the stream sits. The
// header size belongs to the kind of object the storage is, so it is decided by the
// storage's own node rather than by what its siblings happened to show before: an
// attachment's property stream keeps its 8-byte header even when its embedded message was
// enumerated first.
TMSGProperty* AddPropertyStreamContainer(TMSGProperties& list) {
  const TMSGProperty* parent = list.ParentProperty();
  if (parent == nullptr) return list.AddItemOf<TMSGPropertyTopLevel>();
  if (parent->TagID() == kAttachDataObjectTag) return list.AddItemOf<TMSGPropertyEmbeddedMessage>();
  if (parent->Category() == mpcRecipient) return list.AddItemOf<TMSGPropertyRecipient>();
  if (parent->Category() == mpcAttachment) return list.AddItemOf<TMSGPropertyAttachment>();
  return list.AddItem();
}

// The value streams of one storage ("__substg1.0_" and eight hex digits) by the tag their
// name spells, for checking entries against them. Names compare without regard to the case
// of their letters, as compound files do; of two names that differ in case only, the one
// enumerated first counts.
class SiblingIndex {
 public:
  explicit SiblingIndex(const std::vector<cfb::ElementRef>& elements) {
    by_tag_.reserve(elements.size());
    for (const cfb::ElementRef& element : elements) {
      uint32_t tag = 0;
      if (ValueStreamTag(element.name, tag)) by_tag_.emplace_back(tag, &element);
    }
    // Listed in name order, names of one length that differ in their hex digits alone are
    // in tag order already.
    auto by_tag = [](const Tagged& a, const Tagged& b) { return a.first < b.first; };
    if (!std::is_sorted(by_tag_.begin(), by_tag_.end(), by_tag)) {
      std::stable_sort(by_tag_.begin(), by_tag_.end(), by_tag);
    }
  }
  const cfb::ElementRef* Find(uint16_t property_id, uint16_t type) const {
    const uint32_t tag = TagOf(property_id, type);
    auto it = std::lower_bound(by_tag_.begin(), by_tag_.end(), tag,
                               [](const Tagged& tagged, uint32_t t) { return tagged.first < t; });
    return it != by_tag_.end() && it->first == tag ? it->second : nullptr;
  }

 private:
  using Tagged = std::pair<uint32_t, const cfb::ElementRef*>;
  static bool ValueStreamTag(std::u16string_view name, uint32_t& tag) {
    constexpr std::u16string_view kPrefix = u"__SUBSTG1.0_";
    if (name.size() != kPrefix.size() + 8) return false;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
      char16_t c = name[i];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      if (c != kPrefix[i]) return false;
    }
    return ParseHexSuffix(name, tag);
  }
  std::vector<Tagged> by_tag_;
};

// True when the entry table walks the stream to its very end and meets only stored codes
// it has a row for, MAPI types, or 0 (what our earlier writer wrote for any other type).
bool ReadsCleanlyByTheEntryTable(std::string_view entries) {
  size_t at = 0;
  // Every entry takes at least its 8-byte head, so this ends within size / 8 rounds.
  while (at < entries.size()) {
    const std::string_view rest = entries.substr(at);
    const size_t size = PropertyEntrySize(rest);
    if (size > rest.size()) return false;
    const auto* head = reinterpret_cast<const unsigned char*>(rest.data());
    const auto type = static_cast<uint16_t>(head[0] | head[1] << 8);
    if (type != 0 && !IsMapiStoredType(type) && !HasEntryTableRow(type)) return false;
    at += size;
  }
  return true;
}

// Outlook and the published layout give every entry 16 bytes, variable-length types too:
// their field states the size of the value stream beside the property stream. The entry
// table of our earlier writer gives those types no field at all. Which layout a stream has
// is decided by evidence that entries of the other layout cannot fake:
// - read in 16-byte steps, every head names a MAPI type and a property, and every entry of
//   a streamed type has its value stream (an object, its storage) beside the property
//   stream, of the size the entry states. Two heads of the entry table read as one entry
//   make the second head the "size", which no stream beside it matches.
// - A stream with such entries is read in 16-byte steps. One without any streamed type is
//   read so too, unless the entry table reads it cleanly and differently (two 8-byte
//   entries of type 10 side by side look like one entry of an error value).
bool HasSixteenByteEntries(std::string_view entries, const SiblingIndex& siblings) {
  const size_t whole = entries.size() / 16 * 16;
  size_t confirmed = 0;
  bool same_as_table = true;
  for (size_t at = 0; at < whole; at += 16) {
    const auto* head = reinterpret_cast<const unsigned char*>(entries.data() + at);
    const auto type = static_cast<uint16_t>(head[0] | head[1] << 8);
    const auto property_id = static_cast<uint16_t>(head[2] | head[3] << 8);
    if (!IsMapiStoredType(type) || property_id == 0) return false;
    if (PropertyEntrySize(entries.substr(at)) != 16) same_as_table = false;
    if (!IsStreamedType(type)) continue;
    const cfb::ElementRef* value = siblings.Find(property_id, type);
    if (value == nullptr) return false;
    if (type != kTypeObject) {
      if (value->type != cfb::ElementType::kStream) return false;
      const uint32_t stated = static_cast<uint32_t>(head[8] | head[9] << 8 | head[10] << 16 |
                                                    static_cast<uint32_t>(head[11]) << 24);
      if (!StatedSizeFits(stated, value->size)) return false;
    }
    ++confirmed;
  }
  // A few bytes after the last whole entry are a cut entry, not a sign of the other layout,
  // once the entries before them have shown theirs.
  if (whole != entries.size()) return confirmed > 0;
  if (confirmed > 0 || same_as_table) return true;
  return !ReadsCleanlyByTheEntryTable(entries);
}

// True when the stream is whole 16-byte steps, each starting with a MAPI type and a
// property id.
bool HeadsLookSixteen(std::string_view entries) {
  if (entries.size() < 16 || entries.size() % 16 != 0) return false;
  for (size_t at = 0; at + 16 <= entries.size(); at += 16) {
    const auto* head = reinterpret_cast<const unsigned char*>(entries.data() + at);
    const auto type = static_cast<uint16_t>(head[0] | head[1] << 8);
    const auto property_id = static_cast<uint16_t>(head[2] | head[3] << 8);
    if (!IsMapiStoredType(type) || property_id == 0) return false;
  }
  return true;
}

// Fills a property-stream container from the stream bytes: the header verbatim, then one
// sub-property per entry. `where` makes the stream's path, which only a warning needs.
template <class Where>
void ReadPropertyStream(std::string_view bytes, TMSGProperty& container,
                        const SiblingIndex& siblings, LoadWarnings& warnings, Where&& where) {
  if (bytes.empty()) return;
  size_t header_size = 0;
  if (auto* with_header = dynamic_cast<TMSGPropertyWithHeader*>(&container)) {
    header_size = with_header->HeaderSize();
    // A stream shorter than its header still leaves a header of the full size, so that
    // whatever writes it back keeps the entries where they belong.
    std::string header(bytes.substr(0, header_size));
    header.resize(header_size, '\0');
    with_header->SetHeader(std::move(header));
  }
  if (bytes.size() <= header_size) return;

  const bool sixteen = HasSixteenByteEntries(bytes.substr(header_size), siblings);
  if (!sixteen && HeadsLookSixteen(bytes.substr(header_size))) {
    // Outlook's layout in every head, yet the value streams beside do not bear it out: the
    // stream or its siblings are damaged, and the older layout is only a guess.
    warnings.Add(where(),
                 "the entries look like 16-byte entries, but the value streams "
                 "beside them do not match; read as 8-byte entries");
  }
  size_t position = header_size;
  TMSGProperties& entries = container.SubProperties();
  // Every entry takes at least 8 bytes (16 in Outlook's layout).
  entries.Reserve(static_cast<size_t>(entries.Count()) +
                  (bytes.size() - header_size) / (sixteen ? 16 : 8));
  // Every entry takes at least its 8-byte head, so this loop ends within size / 8 rounds.
  while (position < bytes.size()) {
    const std::string_view rest = bytes.substr(position);
    const size_t entry_size = sixteen ? 16 : PropertyEntrySize(rest);
    // An entry that the stream cuts short is dropped; nothing follows it.
    if (entry_size > rest.size()) {
      warnings.Add(where(), "ends inside the entry at offset " + std::to_string(position) + " (" +
                              std::to_string(rest.size()) + " of " + std::to_string(entry_size) +
                              " bytes); the entry is dropped");
      break;
    }
    TMSGProperty* entry = entries.AddItem();
    if (sixteen) {
      // Decoded from its own 16 bytes only.
      ReadSixteenByteEntry(*entry, rest.substr(0, 16));
    } else {
      TMemoryView view(bytes);
      view.SetPosition(static_cast<int64_t>(position));
      const uint16_t stored_type = view.ReadU16();
      const uint16_t property_id = view.ReadU16();
      const uint32_t flags = view.ReadU32();
      try {
        entry->ReadFixedValue(view, property_id, stored_type);
      } catch (const Exception& error) {
        // One entry that does not decode keeps what it got; the others still count.
        warnings.Add(where(), "the entry at offset " + std::to_string(position) +
                                " does not decode: " + error.what());
      }
      entry->SetReserved1(flags);
    }
    position += entry_size;
  }
}

}  // namespace

bool IsMapiStoredType(uint16_t type) {
  // The types of single values, and those of them that also come multi-valued.
  static constexpr uint16_t kSingle[] = {kTypeNull,    kTypeShort,      kTypeLong,    kTypeFloat,
                                         kTypeDouble,  kTypeCurrency,   kTypeAppTime, kTypeError,
                                         kTypeBoolean, kTypeObject,     kTypeInt64,   kTypeString8,
                                         kTypeUnicode, kTypeSystemTime, kTypeClsid,   kTypeBinary};
  static constexpr uint16_t kMulti[] = {kTypeShort,    kTypeLong,       kTypeFloat, kTypeDouble,
                                        kTypeCurrency, kTypeAppTime,    kTypeInt64, kTypeString8,
                                        kTypeUnicode,  kTypeSystemTime, kTypeClsid, kTypeBinary};
  // Asked of every entry of every property stream, twice: one bit a type up to the last.
  static constexpr size_t kBound = (kTypeMultiValued | kTypeBinary) + 1;
  static constexpr std::array<uint64_t, (kBound + 63) / 64> kBits = [] {
    std::array<uint64_t, (kBound + 63) / 64> bits{};
    auto set = [&bits](size_t t) { bits[t / 64] |= uint64_t{1} << (t % 64); };
    for (const uint16_t t : kSingle) set(t);
    for (const uint16_t t : kMulti) set(kTypeMultiValued | t);
    return bits;
  }();
  return type < kBound && (kBits[type / 64] >> (type % 64) & 1) != 0;
}

bool HoldsOleObject(const cfb::Storage& storage) {
  for (const cfb::ElementRef& element : storage.ListElements()) {
    for (std::u16string_view marker : kOleMarkers) {
      if (element.name == marker) return true;
    }
  }
  return false;
}

void CopyStorageToStream(cfb::Storage& storage, TMemoryStream& stream) {
  std::unique_ptr<cfb::CompoundFile> copy = cfb::CompoundFile::CreateMemory();
  storage.CopyTo(copy->Root());
  copy->Commit();
  stream.WriteBytes(copy->Bytes());
  stream.SetPosition(0);
}

TreeOrigin TKXMSGFile::OriginOfLoad() const {
  TreeOrigin origin;
  origin.format = MessageFormat::kMsg;
  origin.fallback_code_page = FallbackCodePage();
  origin.convert_hook = OnConvertCodepage;
  return origin;
}

void TKXMSGFile::LoadFromFile(const std::string& file_name) {
  TKXMessage::LoadFromFile(file_name);
  if (!cfb::CompoundFile::IsCompoundFile(file_name)) {
    throw Exception(FormatFileMessage(kMsgNotCompoundFile, file_name));
  }
  // The compound file reads the whole file into memory once; everything after works on
  // those bytes.
  std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::OpenFile(file_name);
  LoadCompoundFile(*file, file->Bytes().size());
}

void TKXMSGFile::LoadFromStream(TStream& stream) {
  TKXMessage::LoadFromStream(stream);
  // The compound file is read from the stream's position to its end. A memory stream is
  // read in place, its bytes outliving the load; any other one is read in one call.
  if (const char* data = stream.Data()) {
    const int64_t position = stream.Position();
    const int64_t size = stream.Size();
    const std::string_view bytes =
        position < size ? std::string_view(data + position, static_cast<size_t>(size - position))
                        : std::string_view();
    stream.SetPosition(size);
    std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::OpenView(bytes);
    LoadCompoundFile(*file, bytes.size());
    return;
  }
  std::string bytes = stream.ReadRest();
  const uint64_t size = bytes.size();
  std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::OpenMemory(std::move(bytes));
  LoadCompoundFile(*file, size);
}

void TKXMSGFile::LoadCompoundFile(cfb::CompoundFile& file, uint64_t input_size) {
  // A directory entry takes 128 bytes; a few more elements than that leave room for files
  // whose directory is cut short.
  struct Allowance {
    TKXMSGFile& reader;
    ~Allowance() {
      reader.bytes_left_ = UINT64_MAX;
      reader.elements_left_ = UINT64_MAX;
    }
  } restore{*this};
  bytes_left_ = input_size;
  elements_left_ = input_size / limits::kBytesPerElement + limits::kElementSlack;
  allowance_told_ = false;
  ReadStorage(file.Root(), Properties());
  // What the compound-file layer worked around comes first: the damage it found in the
  // file's structure explains what the walk then missed.
  if (!file.Warnings().Empty()) {
    LoadWarnings all;
    all.Append(file.Warnings());
    all.Append(Warnings());
    MutableWarnings() = std::move(all);
  }
}

void TKXMSGFile::TellAllowance(const std::string& where) {
  if (allowance_told_) return;
  allowance_told_ = true;
  Warn(where,
       "the file names more elements or stream bytes than it can hold (a damaged "
       "directory shares its data among many entries); the rest is not read");
}

bool TKXMSGFile::TakeElement() {
  if (elements_left_ == 0) return false;
  --elements_left_;
  return true;
}

bool TKXMSGFile::TakeBytes(uint64_t count) {
  if (count > bytes_left_) return false;
  bytes_left_ -= count;
  return true;
}

bool TKXMSGFile::TakeCopyAllowance(cfb::Storage& storage) {
  // The same walk as Storage::CopyTo: every element enumerated, storages opened by name.
  std::vector<std::unique_ptr<cfb::Storage>> owned;
  std::vector<cfb::Storage*> pending{&storage};
  while (!pending.empty()) {
    cfb::Storage* current = pending.back();
    pending.pop_back();
    for (const cfb::ElementInfo& element : current->EnumElements()) {
      if (!TakeElement()) return false;
      if (element.type == cfb::ElementType::kStream) {
        if (!TakeBytes(element.size)) return false;
      } else {
        owned.push_back(current->OpenStorage(element.name));
        pending.push_back(owned.back().get());
      }
    }
  }
  return true;
}

struct TKXMSGFile::StoragePath {
  const StoragePath* parent;  // none for a storage of the root
  std::u16string_view name;

  std::string Text() const { return Element(parent, name); }
  // "/__attach_version1.0_#00000000/__substg1.0_3701000D": where an element sits.
  static std::string Element(const StoragePath* storage, std::u16string_view element) {
    return (storage != nullptr ? storage->Text() : std::string()) + "/" + Utf16ToUtf8(element);
  }
};

void TKXMSGFile::ReadStorage(cfb::Storage& storage, TMSGProperties& list, int depth,
                             const StoragePath* path) {
  // The compound-file layer lists each name once per element type, so a damaged directory
  // that repeats a name cannot make a walk read the same element twice.
  const std::vector<cfb::ElementRef> elements = storage.ListElements();
  // At most one node an element.
  list.Reserve(static_cast<size_t>(list.Count()) + elements.size());
  for (size_t index = 0; index < elements.size(); ++index) {
    const cfb::ElementRef& element = elements[index];
    const std::u16string_view name = element.name;
    if (!TakeElement()) {
      TellAllowance(StoragePath::Element(path, name));
      return;
    }
    uint32_t hex_tag = 0;
    const bool has_hex_suffix = ParseHexSuffix(name, hex_tag);
    // The element's path is made only for a warning.
    auto where = [&] { return StoragePath::Element(path, name); };

    if (element.type == cfb::ElementType::kStorage) {
      const StoragePath sub_path{path, name};
      std::unique_ptr<cfb::Storage> sub =
          TryOpen([&] { return storage.OpenStorageAt(index, name); }, MutableWarnings(), where);
      if (!sub) continue;
      TMSGProperty* node = list.AddItem();
      std::u16string node_name(name);
      if (Contains(name, u"nameid_version")) {
        node->SetTagID(kNamedPropertyMapTag);
      } else if (Contains(name, u"recip_version")) {
        node->SetTagID(kRecipientTag);
      } else if (Contains(name, u"attach_version")) {
        node->SetTagID(kAttachmentTag);
      } else if (has_hex_suffix) {
        node->SetTagID(hex_tag);
        node_name = HexSuffix(name);
      }
      // Beyond the depth limit a storage is listed by its name and left unread.
      if (depth + 1 > limits::kMaxStorageDepth) {
        node->SetValue(Variant::FromText(std::move(node_name)));
        Warn(sub_path.Text(), "nested deeper than " + std::to_string(limits::kMaxStorageDepth) +
                           " storages; listed, not read");
        continue;
      }
      if (node->TagID() == kAttachDataObjectTag && HoldsOleObject(*sub)) {
        // An OLE object is kept whole, as the bytes of a compound file of its own, so that
        // it can be saved and opened by the program that made it.
        if (!TakeCopyAllowance(*sub)) {
          TellAllowance(sub_path.Text());
          continue;
        }
        TMemoryStream copy;
        CopyStorageToStream(*sub, copy);
        node->ReadValue(copy, copy.Size());
        continue;
      }
      node->SetValue(Variant::FromText(std::move(node_name)));
      ReadStorage(*sub, node->SubProperties(), depth + 1, &sub_path);
      continue;
    }

    if (element.type != cfb::ElementType::kStream) continue;

    if (has_hex_suffix) {
      ParseElementStreamName(name, hex_tag);
      // In the named-property map the same digits name a bucket of its hash table.
      const bool in_name_map = list.ParentProperty() != nullptr &&
                               list.ParentProperty()->TagID() == kNamedPropertyMapTag;
      TMSGPropertyCompressedRTF* rtf = hex_tag == kCompressedRtfTag && !in_name_map
                                           ? list.AddItemOf<TMSGPropertyCompressedRTF>()
                                           : nullptr;
      TMSGProperty* node = rtf != nullptr ? rtf : list.AddItem();
      node->SetTagID(hex_tag);
      std::unique_ptr<cfb::Stream> stream =
          TryOpen([&] { return storage.OpenStreamAt(index, name); }, MutableWarnings(), where);
      if (!stream) continue;
      stream->Seek(0);
      const auto size = static_cast<uint32_t>(stream->Size());
      if (size == 0) continue;
      if (!TakeBytes(size)) {
        TellAllowance(where());
        continue;
      }
      // The value is read straight from the compound file's bytes in one call.
      cfb::StreamAdapter adapter(*stream);
      adapter.SetPosition(0);
      if (rtf != nullptr) {
        // The body keeps its stream, so that it is written back as it came while unchanged.
        rtf->ReadStream(adapter, size);
      } else {
        node->ReadValue(adapter, size);
      }
      // A type the value reader has no decoding for (the multi-valued ones among them)
      // keeps its bytes, so that the file can be written back as it was.
      if (adapter.Position() == 0 && node->Value().IsString() &&
          node->Value().StringLength() == 0) {
        node->SetValue(Variant::FromBytes(adapter.ReadBytes(size)));
      }
      continue;
    }

    if (name == kPropertiesStream) {
      TMSGProperty* node = AddPropertyStreamContainer(list);
      node->SetTagID(0);
      node->SetValue(Variant::FromText(std::u16string(name)));
      std::unique_ptr<cfb::Stream> stream =
          TryOpen([&] { return storage.OpenStreamAt(index, name); }, MutableWarnings(), where);
      if (!stream) continue;
      if (!TakeBytes(stream->Size())) {
        TellAllowance(where());
        continue;
      }
      // Parsed in place where the stream lies in one piece of the file.
      std::string copy;
      std::string_view bytes;
      if (const char* data = stream->ContiguousData()) {
        bytes = std::string_view(data, static_cast<size_t>(stream->Size()));
      } else {
        copy = stream->ReadAll();
        bytes = copy;
      }
      ReadPropertyStream(bytes, *node, SiblingIndex(elements), MutableWarnings(), where);
      continue;
    }

    if (name == kSidePropsStream) continue;

    if (IsObjectDataStream(name)) {
      std::unique_ptr<cfb::Stream> stream =
          TryOpen([&] { return storage.OpenStreamAt(index, name); }, MutableWarnings(), where);
      if (!stream) continue;
      stream->Seek(0);
      const auto size = static_cast<uint32_t>(stream->Size());
      if (size == 0) continue;
      if (!TakeBytes(size)) {
        TellAllowance(where());
        continue;
      }
      // The first such stream of an attachment-data storage becomes that storage's value;
      // any further one stands beside it with the same tag.
      TMSGProperty* parent = list.ParentProperty();
      TMSGProperty* target =
          (parent != nullptr && parent->TagID() == kAttachDataObjectTag && parent->ValueSize() == 0)
              ? parent
              : list.AddItem();
      target->SetTagID(kAttachDataObjectTag);
      cfb::StreamAdapter adapter(*stream);
      adapter.SetPosition(0);
      target->ReadValue(adapter, size);
      continue;
    }
    // Any other stream carries nothing the tree keeps.
  }
}

}  // namespace kx
