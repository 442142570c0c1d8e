// The property tree: one node per MAPI property (TMSGProperty) and ordered lists of
// nodes (TMSGProperties). A list owns its nodes, a node owns its child list; the reader
// component owns the root list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/stream.h"
#include "../platform/variant.h"
#include "category.h"
#include "mailbox.h"
#include "tree_origin.h"

namespace kx {

class TKXMessage;
class TMSGProperty;

// The form in which the MSG writer encodes an RTF body (property 0x10090102) it cannot
// write back as read: compressed ("LZFu", as Outlook writes them), or uncompressed ("MELA",
// which readers take as well, at 2 to 7 times the size).
enum class RtfStreamForm : uint8_t { kCompressed, kUncompressed };

inline constexpr uint16_t PropertyIDOf(uint32_t tag) { return static_cast<uint16_t>(tag >> 16); }
inline constexpr uint16_t PropertyTypeOf(uint32_t tag) { return static_cast<uint16_t>(tag); }

// Attachment kinds reported by TMSGProperty::AttachmentKind.
enum TAttachmentKind : int {
  akNone = 0,
  akData = 1,
  akEmbeddedMessage = 2,
  akOleObject = 3,
};

class TMSGProperties {
 public:
  explicit TMSGProperties(TKXMessage* owner_message, TMSGProperty* parent_property = nullptr);
  ~TMSGProperties();
  TMSGProperties(const TMSGProperties&) = delete;
  TMSGProperties& operator=(const TMSGProperties&) = delete;

  TKXMessage* OwnerMessage() const { return owner_message_; }
  TMSGProperty* ParentProperty() const { return parent_property_; }
  bool IsTopLevel() const;

  // The code page of the 8-bit string values in this list. A tree whose reader stores its
  // own decoded text (.eml) uses the library's 8-bit text encoding. Otherwise it is the
  // code page of the message the list belongs to: its MESSAGE_CODEPAGE (0x3FFD), else its
  // INTERNET_CPID (0x3FDE), found among the message's own properties or in its
  // property-stream container; an embedded message without one takes its parent's; a
  // message that names none anywhere, FallbackCodePage(). Recipients, attachments and
  // property-stream containers belong to the message whose list holds them.
  uint32_t StringCodePage() const;
  // The code page that this list, read as a message of its own, names for its 8-bit
  // values (MESSAGE_CODEPAGE 0x3FFD, else INTERNET_CPID 0x3FDE, among its own properties
  // or in its property-stream container); 0 when it names none usable.
  uint32_t OwnCodePage() const;
  // The Internet code page (INTERNET_CPID 0x3FDE) that the message this list belongs to
  // names for itself; 0 when it names none usable.
  uint32_t InternetCodePage() const;

  // Where the tree this list belongs to came from (recorded by the reader that made it):
  // the nearest list up the tree that holds an origin, else NoTreeOrigin().
  const TreeOrigin& Origin() const;
  // Records the origin of the tree whose root (or detached copy) this list is.
  void SetOrigin(TreeOrigin origin);
  // The code page of 8-bit values in a message that names none: the one recorded at load,
  // else (a tree built by code) FallbackCodePage().
  uint32_t FallbackCodePageOfTree() const;

  // Appends a new plain node.
  TMSGProperty* AddItem();
  // Appends a new node of a subclass.
  template <class T>
  T* AddItemOf() {
    auto node = std::make_unique<T>(this);
    T* raw = node.get();
    items_.push_back(std::move(node));
    return raw;
  }
  // Appends a plain node with that tag and value; ValueSize follows from the value.
  TMSGProperty* AddProperty(uint32_t tag, const Variant& value);

  // Makes room for `count` items in all, so that appending them allocates nothing more.
  void Reserve(size_t count) { items_.reserve(count); }
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // Raises EListError outside 0..Count-1.
  TMSGProperty* Items(int index) const;
  void Clear();
  // Removes and frees the node at `index` (EListError outside the range).
  void Delete(int index);
  // Frees all items, then appends a plain copy of every source item.
  void Assign(const TMSGProperties& source);

  // First node with the tag (or, by_id, the identifier); own items before any child list,
  // child lists depth-first in index order when recursive.
  TMSGProperty* FindProperty(uint32_t tag, bool by_id, bool recursive) const;
  std::u16string GetPropertyAsString(uint32_t tag, bool by_id, bool recursive) const;

  // Iteration over the nodes.
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // --- Message accessors -----------------------------------------------------------
  std::u16string GetSubject() const;
  std::u16string GetBody() const;
  std::u16string GetHTMLBody() const;
  std::u16string GetRTFBody() const;
  std::u16string GetMessageID() const;
  std::u16string GetSenderAddress() const;
  std::u16string GetSenderName() const;
  std::u16string GetRecipientName() const;
  std::u16string GetCC() const;
  std::u16string GetBCC() const;
  std::string GetCharset() const;
  TDateTime GetMessageDate() const;
  int GetPriority() const;
  int32_t GetCodePage() const;

  // The people the message names in `role`, from its structured properties (recipient
  // table, sender properties, reply recipients); the accessors' strings are made from
  // these. Display strings count only where a message holds nothing else.
  MailboxList GetMailboxes(AddressRole role) const;

  // The display lists as the message stores them (PR_DISPLAY_TO/CC/BCC, or the lists the
  // EML reader keeps from the headers), else as its recipient table makes them ("Ann;
  // Bob", each recipient of that type by name, else by address). GetRecipientName, GetCC
  // and GetBCC are these lists with the addresses added.
  std::u16string GetDisplayTo() const;
  std::u16string GetDisplayCC() const;
  std::u16string GetDisplayBCC() const;

  std::u16string FormatRecipientList(const std::u16string& text) const;
  std::u16string FormatRecipient(const std::u16string& text) const;
  static std::u16string QuoteDisplayName(const std::u16string& name);

  // --- Writing ----------------------------------------------------------------------
  // Each format is written by kx::Write and kx::WriteFile (kxmsg/output_format.h), where
  // all of them are registered; the members below are the older forms of those calls.
  //
  // Writes this list as the root of a new .msg file, whole or not at all as kx::WriteFile
  // writes it (an existing file is replaced). With `save_all_properties` every node is
  // written; otherwise only the well-known properties of a reduced message. A tree read
  // from .eml or TNEF is first given the shape and the standard properties that MAPI
  // readers look for (ShapeForMsg). RTF bodies are written in `rtf_form` unless they go
  // back as read (TMSGPropertyCompressedRTF::StreamBytes).
  void SaveToMsg(const std::string& file_name, bool save_all_properties,
                 RtfStreamForm rtf_form = RtfStreamForm::kCompressed) const;
  // The same .msg file, written to the stream at its position.
  void SaveToMsgStream(TStream& stream, bool save_all_properties,
                       RtfStreamForm rtf_form = RtfStreamForm::kCompressed) const;

  // --- EML writer and reports ----------------------------------------------------------
  // Writes the message as an Internet message (MIME) at the stream's position; raises
  // "Stream is not defined" without a stream.
  void WriteEML(TStream* stream) const;
  // Creates (or replaces) the file and writes the message into it.
  void SaveToEML(const std::string& file_name) const;
  // The text, HTML and XML reports: the well-known fields, with every property of the tree
  // when `save_all_properties` is set.
  void WriteText(TStream* stream, bool save_all_properties) const;
  void SaveToText(const std::string& file_name, bool save_all_properties) const;
  void WriteHTML(TStream* stream, bool save_all_properties) const;
  void SaveToHTML(const std::string& file_name, bool save_all_properties) const;
  void WriteXML(TStream* stream, bool save_all_properties) const;
  void SaveToXML(const std::string& file_name, bool save_all_properties) const;

  int GetAttachmentCount() const;
  TMSGProperty* GetAttachment(int index) const;
  void SaveAttachmentToStream(int index, TStream& stream) const;
  void SaveAttachmentToFile(int index, const std::string& file_name) const;

 private:
  TKXMessage* owner_message_;
  TMSGProperty* parent_property_;
  std::vector<std::unique_ptr<TMSGProperty>> items_;
  // Held by root lists and by lists copied out of another tree; null elsewhere.
  std::unique_ptr<TreeOrigin> origin_;
};

class TMSGProperty {
 public:
  // Creates the node with an empty child list; use TMSGProperties::AddItem to make one.
  explicit TMSGProperty(TMSGProperties* collection);
  virtual ~TMSGProperty();
  TMSGProperty(const TMSGProperty&) = delete;
  // Plain nodes are recycled through a small cache per thread: loading a message makes
  // hundreds of them and clearing the tree frees them all, which the general allocator
  // handles slowly for blocks of their size.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);
  TMSGProperty& operator=(const TMSGProperty&) = delete;

  // The class name as the tree reports it ("TMSGProperty", "TMSGPropertyTopLevel", ...).
  virtual const char* ClassName() const { return "TMSGProperty"; }

  uint32_t TagID() const { return tag_id_; }
  void SetTagID(uint32_t tag) { tag_id_ = tag; }
  uint16_t PropertyID() const { return PropertyIDOf(tag_id_); }
  uint16_t PropertyType() const { return PropertyTypeOf(tag_id_); }
  TMSGPropertyCategory Category() const { return CategoryOfTag(tag_id_); }

  const Variant& Value() const { return value_; }
  void SetValue(Variant value) { value_ = std::move(value); }
  int32_t ValueSize() const { return value_size_; }
  void SetValueSize(int32_t size) { value_size_ = size; }
  uint32_t Reserved1() const { return reserved1_; }
  void SetReserved1(uint32_t flags) { reserved1_ = flags; }
  // The 8-byte value field of the .msg property-stream entry the node was read from, as
  // read (0 for nodes made otherwise): padding after a short value, the stated size and
  // reserved word of a variable-length entry. The MSG writer reuses it while the node
  // still holds the value read from it, so an entry goes back as it came.
  uint64_t EntryField() const { return entry_field_; }
  void SetEntryField(uint64_t field) { entry_field_ = field; }

  TMSGProperties& SubProperties() { return sub_properties_; }
  const TMSGProperties& SubProperties() const { return sub_properties_; }
  // Makes the child list a deep copy of `source`.
  void SetSubProperties(const TMSGProperties& source);

  // The list this node is an item of, and its index there.
  TMSGProperties* Collection() const { return collection_; }
  int Index() const;

  // Copies TagID, Value, ValueSize and a deep copy of the child list; Reserved1 and
  // header bytes are not copied.
  virtual void Assign(const TMSGProperty& source);

  // Reads the value of the node's own property type from the stream's position; `size` is
  // the byte count the caller knows (0: the type's natural width).
  virtual void ReadValue(TStream& stream, int64_t size);
  void ReadValueTagged(uint32_t tag, TStream& stream, int64_t size);
  // True for the types whose value ReadValue keeps as the bytes read (binary, 8-bit
  // strings, objects and the types stored like them).
  static bool KeepsBytes(uint16_t type);
  // Sets the value as ReadValue does for such a type: `bytes` as read, `size` the byte
  // count the caller knows.
  void SetBytesValue(std::string bytes, int64_t size);
  // Decodes one entry of an .msg property stream (the 8-byte value field and what follows
  // it for variable types) and sets TagID from the identifier and the kept type.
  void ReadFixedValue(TStream& stream, uint16_t property_id, uint16_t stored_type);

  // The value text. 8-bit values are widened with the code page of the list they are in
  // (TMSGProperties::StringCodePage); the text of a string property (types 0x001E and
  // 0x001F) ends at its first U+0000, while Value and ValueSize keep what was read.
  std::u16string GetValueText() const;

  // Attachment container operations.
  int AttachmentKind() const;
  bool HoldsEmbeddedMessage() const { return AttachmentKind() == akEmbeddedMessage; }
  std::string GetAttachmentFileName(int index) const;
  std::string GetAttachmentDisplayName(int index) const;

 private:
  TMSGProperties* collection_;
  uint32_t tag_id_ = 0;
  Variant value_;
  int32_t value_size_ = 0;
  uint32_t reserved1_ = 0;
  uint64_t entry_field_ = 0;
  // Held in the node itself: a tree has a list per node, most of them empty, and one
  // allocation less per node is much of what loading a message costs.
  TMSGProperties sub_properties_;
};

// Containers of the .msg property stream that keep its header bytes verbatim.
class TMSGPropertyWithHeader : public TMSGProperty {
 public:
  using TMSGProperty::TMSGProperty;
  const char* ClassName() const override { return "TMSGPropertyWithHeader"; }
  virtual size_t HeaderSize() const { return 0; }
  const std::string& Header() const { return header_; }
  void SetHeader(std::string header) { header_ = std::move(header); }

 private:
  std::string header_;
};

class TMSGPropertyTopLevel : public TMSGPropertyWithHeader {
 public:
  using TMSGPropertyWithHeader::TMSGPropertyWithHeader;
  const char* ClassName() const override { return "TMSGPropertyTopLevel"; }
  size_t HeaderSize() const override { return 32; }
};

class TMSGPropertyEmbeddedMessage : public TMSGPropertyWithHeader {
 public:
  using TMSGPropertyWithHeader::TMSGPropertyWithHeader;
  const char* ClassName() const override { return "TMSGPropertyEmbeddedMessage"; }
  size_t HeaderSize() const override { return 24; }
};

class TMSGPropertyAttachment : public TMSGPropertyWithHeader {
 public:
  using TMSGPropertyWithHeader::TMSGPropertyWithHeader;
  const char* ClassName() const override { return "TMSGPropertyAttachment"; }
  size_t HeaderSize() const override { return 8; }
};

class TMSGPropertyRecipient : public TMSGPropertyWithHeader {
 public:
  using TMSGPropertyWithHeader::TMSGPropertyWithHeader;
  const char* ClassName() const override { return "TMSGPropertyRecipient"; }
  size_t HeaderSize() const override { return 8; }
};

// The compressed RTF body (0x10090102) of an .msg file; its value is the plain RTF.
class TMSGPropertyCompressedRTF : public TMSGProperty {
 public:
  // Which form the loaded stream had.
  enum : uint8_t { kKindNone = 0, kKindCompressed = 1, kKindUncompressed = 2 };

  using TMSGProperty::TMSGProperty;
  const char* ClassName() const override { return "TMSGPropertyCompressedRTF"; }
  // Decodes the stream into the value (DecompressRtfStream).
  void ReadValue(TStream& stream, int64_t size) override;
  // ReadValue that also keeps the stream's bytes, for the MSG writer to write back while
  // the value is unchanged (the MSG reader loads its bodies so).
  void ReadStream(TStream& stream, int64_t size);

  uint8_t StreamKind() const { return stream_kind_; }
  void SetStreamKind(uint8_t kind) { stream_kind_ = kind; }
  // The stream bytes as read by ReadStream (compressed, a fraction of the text's size);
  // empty for a body made otherwise.
  const std::string& StoredStream() const { return stored_stream_; }
  void SetStoredStream(std::string bytes) { stored_stream_ = std::move(bytes); }

  // The stream the MSG writer writes: the stored bytes while the value is still the text
  // they decode to (unless `form` asks for the uncompressed form and they are compressed),
  // else the value encoded in `form`. The bytes are the stored ones or `scratch`.
  std::string_view StreamBytes(RtfStreamForm form, std::string& scratch) const;
  // Writes StreamBytes to `destination`; returns the number of bytes written.
  int64_t Encode(TStream& destination, RtfStreamForm form = RtfStreamForm::kCompressed) const;

 private:
  void Load(TStream& stream, int64_t size, bool keep_stream);

  uint8_t stream_kind_ = kKindNone;
  std::string stored_stream_;
};

inline TMSGProperty* TMSGProperties::AddItem() { return AddItemOf<TMSGProperty>(); }

}  // namespace kx
