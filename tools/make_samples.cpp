// Writes the sample messages in samples/: an Outlook .msg file (with our own compound-file
// writer) and a TNEF stream (byte by byte). The .eml sample is written by hand.
//
//   make_samples OUTPUT_FOLDER
//
// The output is the same on every run, so the committed samples can be checked against a
// fresh build.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kxmsg/compressed_rtf.h"
#include "kxmsg/msg_layout.h"
#include "kxmsg/tags_internal.h"
#include "platform/cfb/cfb.h"
#include "platform/exception.h"

namespace {

using kx::kAttachDataObjectTag;
using kx::cfb::Storage;
namespace msg_layout = kx::msg_layout;
namespace tnef = kx::tnef;

// --- Little-endian bytes ------------------------------------------------------------------

void Put16(std::string& out, uint16_t v) {
  // Low byte first whatever the host's byte order: 0x5A3C becomes 3C 5A.
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Works on code units, so a surrogate pair passes through as two units. With `terminate` the
// result grows by two zero bytes, and callers that store its size count them too.
std::string Utf16(std::u16string_view text, bool terminate) {
  std::string out;
  for (char16_t c : text) Put16(out, c);
  if (terminate) Put16(out, 0);
  return out;
}

// --- What the samples say -----------------------------------------------------------------

// 2024-05-14 09:30:00 UTC and a few minutes later, as FILETIME.
constexpr uint64_t kUnixToFileTime = 11644473600ULL;
// A constant rather than the clock, which keeps the timestamps equal from run to run.
constexpr uint64_t kSentUnix = 1715679000ULL;
// Shifts the start from 1970 to 1601 and then counts in units of 100 nanoseconds, so the offset
// must be added while both are still seconds. The sending time gives (1715679000 + 11644473600) *
// 10000000 = 133601526000000000.
constexpr uint64_t FileTime(uint64_t unix_seconds) {
  return (unix_seconds + kUnixToFileTime) * 10000000ULL;
}

struct Person {
  std::u16string name;
  std::u16string address;
};

const Person kAlice{u"Alice Example", u"alice@example.com"};
const Person kBob{u"Bob Builder", u"bob@example.org"};
const Person kCarol{u"Carol Jones", u"carol@example.net"};

// The en dash lies outside ASCII, so this text is stored as UTF-16 in both samples; the 8-bit TNEF
// subject has a plain hyphen instead.
const std::u16string kSubject = u"Quarterly review \u2013 agenda and venue";
const std::u16string kBody =
    u"Hello Bob, hello Carol,\r\n"
    u"\r\n"
    u"the quarterly review takes place on Thursday at 10:00 in the Z\u00FCrich office,\r\n"
    u"room \u201CLimmat\u201D. The agenda is attached; the room booking is below.\r\n"
    u"\r\n"
    u"Best regards,\r\n"
    u"Alice\r\n";
// Keep this to ASCII, with entities for other characters: the text declares us-ascii while the
// message states code page 65001, and ASCII bytes read the same under both.
const std::string kHtml =
    "<html><head><meta charset=\"us-ascii\"></head><body>\r\n"
    "<p>Hello Bob, hello Carol,</p>\r\n"
    "<p>the quarterly review takes place on <b>Thursday at 10:00</b> in the Z&uuml;rich "
    "office, room &ldquo;Limmat&rdquo;. The agenda is attached; the room booking is "
    "below.</p>\r\n"
    "<p>Best regards,<br>Alice</p>\r\n"
    "</body></html>\r\n";
const std::string kRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
    "\\pard\\f0\\fs20 Hello Bob, hello Carol,\\par\\par\r\n"
    "the quarterly review takes place on {\\b Thursday at 10:00} in the Z\\'fcrich office, "
    "room \\ldblquote Limmat\\rdblquote . The agenda is attached; the room booking is "
    "below.\\par\\par\r\n"
    "Best regards,\\par Alice\\par\r\n"
    "}\r\n";
// Serves as attachment data in both samples, and the size properties are taken from it, so the
// text can be edited without adjusting a number.
const std::string kAgenda =
    "Quarterly review - agenda\n"
    "\n"
    "10:00  Welcome and numbers (Alice)\n"
    "10:30  Projects: status and risks (Bob)\n"
    "11:15  Budget for the next quarter (Carol)\n"
    "12:00  Lunch\n";
const std::u16string kMessageId = u"<20240514093000.4711@mail.example.com>";

const std::u16string kBookingSubject = u"Re: Room booking for 16 May";
const std::u16string kBookingBody =
    u"Hi Alice,\r\n\r\nroom Limmat is booked for you on 16 May, 09:30 to 13:00.\r\n\r\n"
    u"Facilities\r\n";

// --- Compressed RTF -----------------------------------------------------------------------

// The "LZFu" stream form with literals only: every control byte announces eight literal
// bytes, and the closing reference points at the write position, which ends the data.
std::string CompressRtf(std::string_view rtf) {
  // The format's dictionary begins with 207 preset bytes, so the first literal lands in slot 207.
  constexpr uint32_t kInitialWritePosition = 207;
  std::string data;
  size_t i = 0;
  bool closed = false;
  // Runs until the closing reference is written, not until the text is used up. When the text
  // length is a multiple of eight, zero included, that takes one more pass, which writes control
  // byte 0x01 and the reference alone.
  while (!closed) {
    uint8_t control = 0;
    std::string tokens;
    for (int bit = 0; bit < 8; ++bit) {
      if (i < rtf.size()) {
        tokens += rtf[i++];
        continue;
      }
      // The dictionary is a ring of 4096 slots, hence the modulo. For 10 bytes of text the
      // position is 217 (0xD9). The offset fills the upper 12 bits of the two-byte reference,
      // giving 0D 90.
      const uint32_t position = (kInitialWritePosition + static_cast<uint32_t>(rtf.size())) % 4096;
      // Control bits are used from the lowest up, and a set bit marks a reference. After 10
      // literals the second group has two of them, so its control byte is 0x04.
      control |= static_cast<uint8_t>(1 << bit);
      tokens += static_cast<char>(position >> 4);
      tokens += static_cast<char>((position & 0x0F) << 4);
      closed = true;
      break;
    }
    // The control byte stands before its tokens but is known only after them, which is why they
    // are gathered separately.
    data += static_cast<char>(control);
    data += tokens;
  }
  std::string stream;
  // The size leaves out its own field but counts the other three header fields, 12 bytes, so the
  // whole stream is four bytes longer than this number.
  Put32(stream, static_cast<uint32_t>(data.size() + 12));
  Put32(stream, static_cast<uint32_t>(rtf.size()));
  Put32(stream, 0x75465A4C);  // "LZFu"
  // The checksum covers the data after the header, closing reference included, so it has to come
  // after the loop.
  Put32(stream, kx::RtfCrc32(data));
  return stream + data;
}

// --- .msg ---------------------------------------------------------------------------------

std::u16string StreamName(uint32_t tag) {
  // Room for eight hexadecimal digits and the terminating zero. Tag 0x0037001F gives the name
  // __substg1.0_0037001F, with capital letters and leading zeros.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", tag);
  std::u16string name = u"__substg1.0_";
  for (const char* p = digits; *p; ++p) name += static_cast<char16_t>(*p);
  return name;
}

// The number is written in hexadecimal, so the item after #00000009 would be #0000000A.
std::u16string Numbered(std::u16string_view prefix, uint32_t number) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", number);
  std::u16string name(prefix);
  for (const char* p = digits; *p; ++p) name += static_cast<char16_t>(*p);
  return name;
}

// One storage being filled: value streams at once, fixed-size properties collected into
// its property stream, written by Finish().
class MsgLevel {
 public:
  // The header becomes the start of the property stream and the entries are appended behind it.
  // The storage is held by reference and must outlive this object.
  MsgLevel(Storage& storage, std::string header) : storage_(storage), stream_(std::move(header)) {}

  void Write(std::u16string_view name, std::string_view bytes) {
    std::unique_ptr<kx::cfb::Stream> stream = storage_.CreateStream(std::u16string(name));
    stream->Write(bytes.data(), bytes.size());
  }
  // The property id fills the upper half of the tag and the type the lower; it is widened to 32
  // bits before the shift so that high ids do not run into a sign bit.
  void Text(uint16_t id, std::u16string_view text) {
    // Value streams hold the text without its terminating zero.
    Write(StreamName(uint32_t{id} << 16 | 0x001F), Utf16(text, false));
  }
  void Binary(uint16_t id, std::string_view bytes) {
    Write(StreamName(uint32_t{id} << 16 | 0x0102), bytes);
  }
  // Appends one 16-byte entry: type, id, flags and an eight-byte value. Type before id is simply
  // the 32-bit tag in little-endian order: id 0x0017 with type 0x0003 starts 03 00 17 00. Shorter
  // values leave the upper bytes of the value field zero.
  void Fixed(uint16_t type, uint16_t id, uint64_t value) {
    Put16(stream_, type);
    Put16(stream_, id);
    Put32(stream_, msg_layout::kEntryFlagsReadWrite);
    Put64(stream_, value);
  }
  // Going through an unsigned type stops sign extension: -1 fills four bytes with FF and leaves
  // the other four zero.
  void Int32(uint16_t id, int32_t value) { Fixed(0x0003, id, static_cast<uint32_t>(value)); }
  void Bool(uint16_t id, bool value) { Fixed(0x000B, id, value ? 1 : 0); }
  void Time(uint16_t id, uint64_t file_time) { Fixed(0x0040, id, file_time); }
  // To be called once, after the last fixed-size property. The destructor does not do it, so a
  // level left unfinished has no property stream.
  void Finish() { Write(u"__properties_version1.0", stream_); }

 private:
  Storage& storage_;
  std::string stream_;
};

// Eight zero bytes and four counters make 24 bytes; the top level adds eight more for 32.
// Numbering starts at 0, so the next free id equals the count. The caller must pass the numbers of
// recipients and attachments it really adds.
std::string MessageHeader(uint32_t recipients, uint32_t attachments, bool top_level) {
  std::string header(8, '\0');
  Put32(header, recipients);   // next recipient id
  Put32(header, attachments);  // next attachment id
  Put32(header, recipients);
  Put32(header, attachments);
  if (top_level) header.append(8, '\0');
  return header;
}

// The number names the storage and is repeated as the row id, so it must be unique within the
// message and run from 0 to agree with the counts in the message header.
void AddRecipient(Storage& message, uint32_t number, const Person& person, int32_t type) {
  std::unique_ptr<Storage> storage =
      message.CreateStorage(Numbered(u"__recip_version1.0_#", number));
  MsgLevel recipient(*storage, std::string(8, '\0'));
  recipient.Text(0x3001, person.name);                    // DISPLAY_NAME
  recipient.Text(0x3002, u"SMTP");                        // ADDRTYPE
  recipient.Text(0x3003, person.address);                 // EMAIL_ADDRESS
  recipient.Text(0x39FE, person.address);                 // SMTP_ADDRESS
  recipient.Text(0x5FF6, person.name);                    // RECIPIENT_DISPLAY_NAME
  recipient.Int32(0x0C15, type);                          // RECIPIENT_TYPE: 1 To, 2 Cc
  recipient.Int32(0x3000, static_cast<int32_t>(number));  // ROWID
  recipient.Int32(0x0FFE, 6);                             // OBJECT_TYPE: mail user
  recipient.Int32(0x3900, 0);                             // DISPLAY_TYPE
  recipient.Finish();
}

// Fills the sender and the represented sender with the same person, which describes a message
// nobody sent on another's behalf.
void AddSender(MsgLevel& level, const Person& person) {
  level.Text(0x0C1A, person.name);     // SENDER_NAME
  level.Text(0x0C1E, u"SMTP");         // SENDER_ADDRTYPE
  level.Text(0x0C1F, person.address);  // SENDER_EMAIL_ADDRESS
  level.Text(0x5D01, person.address);  // SENDER_SMTP_ADDRESS
  level.Text(0x0042, person.name);     // SENT_REPRESENTING_NAME
  level.Text(0x0064, u"SMTP");         // SENT_REPRESENTING_ADDRTYPE
  level.Text(0x0065, person.address);  // SENT_REPRESENTING_EMAIL_ADDRESS
  level.Text(0x5D02, person.address);  // SENT_REPRESENTING_SMTP_ADDRESS
}

void WriteBookingMessage(Storage& storage) {
  // An embedded message: a 24-byte header, its own recipient, no named-property map.
  MsgLevel message(storage, MessageHeader(1, 0, false));
  message.Text(0x001A, u"IPM.Note");
  message.Text(0x0037, kBookingSubject);
  // The subject without its "Re: " prefix.
  message.Text(0x0E1D, u"Room booking for 16 May");
  const Person facilities{u"Facilities", u"facilities@example.com"};
  AddSender(message, facilities);
  message.Text(0x0E04, kAlice.name);
  message.Text(0x1000, kBookingBody);
  message.Text(0x1035, u"<booking-0516@facilities.example.com>");
  message.Int32(0x0E07, 1);  // MESSAGE_FLAGS: read
  message.Int32(0x0017, 1);  // IMPORTANCE: normal
  message.Int32(0x3FDE, 65001);
  // Exactly one day before the outer message was sent; delivery follows 12 seconds later.
  message.Time(0x0039, FileTime(kSentUnix - 86400));
  message.Time(0x0E06, FileTime(kSentUnix - 86400 + 12));
  // Recipients have storages of their own, so adding one leaves the message's pending property
  // stream untouched.
  AddRecipient(storage, 0, kAlice, 1);
  message.Finish();
}

// Builds the compound file in memory: name map, message values, recipients, attachments, and last
// the root's property stream. Nested storages live in inner scopes and are released before the
// file is committed.
std::string MakeMsg() {
  std::unique_ptr<kx::cfb::CompoundFile> file = kx::cfb::CompoundFile::CreateMemory();
  Storage& root = file->Root();

  {
    // The named-property map: empty, as in a message that uses no named properties.
    std::unique_ptr<Storage> names = root.CreateStorage(u"__nameid_version1.0");
    // Used just for its stream writer, so it gets no header and is never finished: the map storage
    // holds three empty streams and no property stream.
    MsgLevel map(*names, {});
    map.Binary(0x0002, {});  // GUID stream
    map.Binary(0x0003, {});  // entry stream
    map.Binary(0x0004, {});  // string stream
  }

  // The two counts must match the recipients and the attachment blocks added below.
  MsgLevel message(root, MessageHeader(2, 2, true));
  message.Text(0x001A, u"IPM.Note");
  message.Text(0x0037, kSubject);
  // Equal to the full subject, since there is no prefix to strip; change it together with
  // `kSubject`.
  message.Text(0x0E1D, u"Quarterly review \u2013 agenda and venue");
  message.Text(0x0070, u"Quarterly review \u2013 agenda and venue");
  AddSender(message, kAlice);
  message.Text(0x0E04, kBob.name);    // DISPLAY_TO
  message.Text(0x0E03, kCarol.name);  // DISPLAY_CC
  message.Text(0x1000, kBody);
  message.Binary(0x1013, kHtml);
  message.Binary(0x1009, CompressRtf(kRtf));
  message.Text(0x1035, kMessageId);
  // The time in this header is the delivery time set below, 12 seconds after sending, and the id
  // is the message's own. Change them together.
  message.Text(0x007D,
               u"Received: from mail.example.com by mx.example.org; Tue, 14 May 2024 "
               u"09:30:12 +0000\r\nMessage-ID: " +
                   kMessageId + u"\r\nMIME-Version: 1.0\r\n");
  message.Int32(0x0E07, 1);                         // MESSAGE_FLAGS: read
  message.Int32(0x0017, 2);                         // IMPORTANCE: high
  message.Int32(0x0026, 1);                         // PRIORITY: urgent
  message.Int32(0x3FFD, 1252);                      // MESSAGE_CODEPAGE
  message.Int32(0x3FDE, 65001);                     // INTERNET_CPID
  message.Bool(0x0E1F, true);                       // RTF_IN_SYNC
  message.Time(0x0039, FileTime(kSentUnix));        // CLIENT_SUBMIT_TIME
  message.Time(0x0E06, FileTime(kSentUnix + 12));   // MESSAGE_DELIVERY_TIME
  message.Time(0x3007, FileTime(kSentUnix - 600));  // CREATION_TIME
  message.Time(0x3008, FileTime(kSentUnix));        // LAST_MODIFICATION_TIME

  AddRecipient(root, 0, kBob, 1);
  AddRecipient(root, 1, kCarol, 2);

  {
    // The number in the storage name is the same as the attachment number stored inside it.
    std::unique_ptr<Storage> storage = root.CreateStorage(u"__attach_version1.0_#00000000");
    MsgLevel attachment(*storage, std::string(8, '\0'));
    attachment.Text(0x3001, u"quarterly-agenda.txt");                // DISPLAY_NAME
    attachment.Text(0x3704, u"QUARTE~1.TXT");                        // ATTACH_FILENAME
    attachment.Text(0x3707, u"quarterly-agenda.txt");                // ATTACH_LONG_FILENAME
    attachment.Text(0x3703, u".txt");                                // ATTACH_EXTENSION
    attachment.Text(0x370E, u"text/plain");                          // ATTACH_MIME_TAG
    attachment.Binary(0x3701, kAgenda);                              // ATTACH_DATA_BIN
    attachment.Int32(0x0FFE, 7);                                     // OBJECT_TYPE: attachment
    attachment.Int32(0x3705, 1);                                     // ATTACH_METHOD: by value
    attachment.Int32(0x0E20, static_cast<int32_t>(kAgenda.size()));  // ATTACH_SIZE
    // Stored as 0xFFFFFFFF, which means the attachment has no place in the text.
    attachment.Int32(0x370B, -1);                                    // RENDERING_POSITION
    attachment.Int32(0x0E21, 0);                                     // ATTACH_NUM
    attachment.Finish();
  }
  {
    std::unique_ptr<Storage> storage = root.CreateStorage(u"__attach_version1.0_#00000001");
    MsgLevel attachment(*storage, std::string(8, '\0'));
    attachment.Text(0x3001, kBookingSubject);  // DISPLAY_NAME
    attachment.Int32(0x0FFE, 7);               // OBJECT_TYPE: attachment
    attachment.Int32(0x3705, 5);               // ATTACH_METHOD: embedded message
    attachment.Int32(0x370B, -1);              // RENDERING_POSITION
    attachment.Int32(0x0E21, 1);               // ATTACH_NUM
    // Here the data is a storage rather than a stream, though its name is formed from a tag in the
    // same way. It holds a complete message with its own property stream, apart from the one that
    // describes the attachment.
    std::unique_ptr<Storage> embedded = storage->CreateStorage(StreamName(kAttachDataObjectTag));
    WriteBookingMessage(*embedded);
    attachment.Finish();
  }

  // The root's property stream is still in memory until this point, so it must be written before
  // the commit, and the bytes are fetched after it.
  message.Finish();
  file->Commit();
  return file->Bytes();
}

// --- TNEF ---------------------------------------------------------------------------------

constexpr uint8_t kLevelMessage = 1;
constexpr uint8_t kLevelAttachment = 2;

// Writes one record: level, attribute, length, data, checksum. Length and checksum describe the
// data alone, so a 14-byte date record takes 25 bytes in the stream. The loop reads unsigned
// bytes, as the checksum is their plain sum modulo 65536.
void Attribute(std::string& out, uint8_t level, uint32_t attribute, std::string_view data) {
  out += static_cast<char>(level);
  Put32(out, attribute);
  Put32(out, static_cast<uint32_t>(data.size()));
  out += data;
  uint16_t checksum = 0;
  for (unsigned char byte : data) checksum = static_cast<uint16_t>(checksum + byte);
  Put16(out, checksum);
}

// Takes the length of the value, not of the output so far: 18 bytes get two zeros, 8 get none.
void Pad4(std::string& out, size_t length) {
  if (length % 4 != 0) out.append(4 - length % 4, '\0');
}

// A MAPI property block (attMsgProps, attAttachment, one recipient row).
class PropertyBlock {
 public:
  // The stated length excludes the padding. The text "review" with its terminator is 14 bytes, so
  // 14 is written and two zero bytes follow the value.
  void Variable(uint32_t tag, std::string_view bytes) {
    Put32(body_, tag);
    Put32(body_, 1);  // one value
    Put32(body_, static_cast<uint32_t>(bytes.size()));
    body_ += bytes;
    Pad4(body_, bytes.size());
    ++count_;
  }
  // Unlike the text streams of the .msg file, the value here includes its terminating zero, and
  // the length counts it.
  void Text(uint16_t id, std::u16string_view text) {
    Variable(uint32_t{id} << 16 | 0x001F, Utf16(text, true));
  }
  void Binary(uint16_t id, std::string_view bytes) { Variable(uint32_t{id} << 16 | 0x0102, bytes); }
  void Int32(uint16_t id, int32_t value) {
    Put32(body_, uint32_t{id} << 16 | 0x0003);
    Put32(body_, static_cast<uint32_t>(value));
    ++count_;
  }
  void Bool(uint16_t id, bool value) {
    Put32(body_, uint32_t{id} << 16 | 0x000B);
    Put16(body_, value ? 1 : 0);
    // The value has two bytes, and two more keep the next tag on a 4-byte boundary.
    Pad4(body_, 2);
    ++count_;
  }
  void Time(uint16_t id, uint64_t file_time) {
    Put32(body_, uint32_t{id} << 16 | 0x0040);
    Put64(body_, file_time);
    ++count_;
  }
  // A named property with a string name in the common property set, stored under its
  // stream-local identifier.
  void NamedText(uint16_t id, std::u16string_view name, std::u16string_view text) {
    // The order is tag, property set, name kind, name, and then the value as for an unnamed text.
    // Name and value are padded separately: "Keywords" with its terminator takes 18 bytes and gets
    // two zeros.
    Put32(body_, uint32_t{id} << 16 | 0x001F);
    // PSETID_Common {00062008-0000-0000-C000-000000000046}
    static constexpr unsigned char kGuid[16] = {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    // Passed with an explicit size because the identifier contains zero bytes, which would end a C
    // string.
    body_.append(reinterpret_cast<const char*>(kGuid), sizeof kGuid);
    Put32(body_, 1);  // name kind: string
    const std::string name_bytes = Utf16(name, true);
    Put32(body_, static_cast<uint32_t>(name_bytes.size()));
    body_ += name_bytes;
    Pad4(body_, name_bytes.size());
    const std::string bytes = Utf16(text, true);
    Put32(body_, 1);
    Put32(body_, static_cast<uint32_t>(bytes.size()));
    body_ += bytes;
    Pad4(body_, bytes.size());
    ++count_;
  }
  std::string Bytes() const {
    std::string out;
    // The count goes first but is final only when the last property is in, so it is kept apart
    // from the body and joined here. The block itself is unchanged.
    Put32(out, count_);
    return out + body_;
  }

 private:
  // Each adding method raises it by one; a new method must do so too, or readers would take the
  // wrong number of properties.
  uint32_t count_ = 0;
  std::string body_;
};

// Seven 16-bit fields, 14 bytes. The weekday is not worked out from the date, so the caller must
// supply the right one, counted from Sunday as 0: 14 May 2024 is a Tuesday, 2.
std::string DateRecord(int year, int month, int day, int hour, int minute, int second,
                       int day_of_week) {
  std::string out;
  for (int v : {year, month, day, hour, minute, second, day_of_week}) {
    Put16(out, static_cast<uint16_t>(v));
  }
  return out;
}

// The added zero is part of the string's size, so record length and checksum include it.
std::string AnsiZ(std::string_view text) { return std::string(text) + '\0'; }

// Writes signature and key, then the message records, then those of the attachment. Several facts
// appear twice, as a short 8-bit attribute and as a Unicode property in the block, and the two
// should be kept in agreement.
std::string MakeTnef() {
  std::string out;
  Put32(out, tnef::kSignature);
  // Fixed instead of random, so that repeated runs give identical bytes.
  Put16(out, 0x5A3C);  // key

  std::string version;
  Put32(version, 0x00010000);
  Attribute(out, kLevelMessage, tnef::kAttTnefVersion, version);
  std::string code_page;
  // Names the code page of the 8-bit strings, followed by a second 32-bit field left at zero.
  Put32(code_page, 1252);
  Put32(code_page, 0);
  Attribute(out, kLevelMessage, tnef::kAttOemCodepage, code_page);
  Attribute(out, kLevelMessage, tnef::kAttMessageClass, AnsiZ("IPM.Microsoft Mail.Note"));
  Attribute(out, kLevelMessage, tnef::kAttSubject, AnsiZ("Quarterly review - agenda and venue"));
  Attribute(out, kLevelMessage, tnef::kAttDateSent, DateRecord(2024, 5, 14, 9, 30, 0, 2));

  PropertyBlock props;
  props.Text(0x001A, u"IPM.Note");
  props.Text(0x0037, kSubject);
  props.Text(0x0042, kAlice.name);
  props.Text(0x0064, u"SMTP");
  props.Text(0x0065, kAlice.address);
  props.Text(0x0C1A, kAlice.name);
  props.Text(0x0C1E, u"SMTP");
  props.Text(0x0C1F, kAlice.address);
  props.Text(0x0E04, kBob.name);
  props.Text(0x0E03, kCarol.name);
  props.Text(0x1000, kBody);
  props.Binary(0x1009, CompressRtf(kRtf));
  props.Text(0x1035, kMessageId);
  props.Int32(0x0017, 2);  // IMPORTANCE: high
  props.Int32(0x3FDE, 1252);
  props.Bool(0x0E1F, true);
  props.Time(0x0039, FileTime(kSentUnix));
  props.Time(0x0E06, FileTime(kSentUnix + 12));
  // Identifiers from 0x8000 up have no fixed meaning, so the name and property set are sent along
  // with the value.
  props.NamedText(0x8001, u"Keywords", u"review");
  Attribute(out, kLevelMessage, tnef::kAttMsgProps, props.Bytes());

  std::string table;
  // Must equal the number of entries in the loop below. The rows are bare property blocks inside a
  // single attribute, not records of their own.
  Put32(table, 2);
  // The pairs hold pointers, which avoids copying the people; the second member is the recipient
  // type, 1 for To and 2 for Cc.
  for (const auto& [person, type] : {std::pair{&kBob, 1}, std::pair{&kCarol, 2}}) {
    PropertyBlock row;
    row.Text(0x3001, person->name);
    row.Text(0x3002, u"SMTP");
    row.Text(0x3003, person->address);
    row.Text(0x39FE, person->address);
    row.Int32(0x0C15, type);
    table += row.Bytes();
  }
  Attribute(out, kLevelMessage, tnef::kAttRecipTable, table);

  std::string rendering;
  // The fields add up to 14 bytes: 2 + 4 + 2 + 2 + 4.
  Put16(rendering, 1);           // file attachment
  Put32(rendering, 0xFFFFFFFF);  // position
  Put16(rendering, 32);          // icon width
  Put16(rendering, 32);          // icon height
  Put32(rendering, 0);           // flags
  // This record opens the attachment, so it must come before the title, data and properties that
  // belong to it.
  Attribute(out, kLevelAttachment, tnef::kAttAttachRendData, rendering);
  Attribute(out, kLevelAttachment, tnef::kAttAttachTitle, AnsiZ("QUARTE~1.TXT"));
  Attribute(out, kLevelAttachment, tnef::kAttAttachData, kAgenda);
  PropertyBlock attachment;
  // The block carries the long name, which the short title record does not, and leaves out the
  // file's bytes, since the data record already has them.
  attachment.Text(0x3001, u"quarterly-agenda.txt");
  attachment.Text(0x3704, u"QUARTE~1.TXT");
  attachment.Text(0x3707, u"quarterly-agenda.txt");
  attachment.Text(0x3703, u".txt");
  attachment.Text(0x370E, u"text/plain");
  attachment.Int32(0x3705, 1);
  attachment.Int32(0x0E20, static_cast<int32_t>(kAgenda.size()));
  attachment.Int32(0x370B, -1);
  Attribute(out, kLevelAttachment, tnef::kAttAttachment, attachment.Bytes());
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode prevents line-end translation, which would damage both formats on Windows. A
  // failed open leaves the stream in a failed state, so the test after the write reports it as
  // well.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw kx::Exception("Cannot write \"" + path + "\"");
  std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when building or writing throws, and 0 on success. The
// output folder must already exist, because opening a file does not create it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  try {
    // The bytes are built before the file is opened, so an error while building leaves an existing
    // sample as it was. The two samples are independent: if the second fails, the first stays
    // written.
    WriteFile(folder + "/quarterly-review.msg", MakeMsg());
    WriteFile(folder + "/winmail.dat", MakeTnef());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_samples: %s\n", e.what());
    return 1;
  }
  return 0;
}
