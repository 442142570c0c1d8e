// lodrix props: the whole property tree, one node a line (or one JSON object a file).
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/loading.h"
#include "cli/per_file.h"
#include "cli/summary.h"
#include "cli/text.h"
#include "kxmsg/KXMSGTags.h"
#include "kxmsg/category.h"
#include "kxmsg/property.h"
#include "kxmsg/tags_internal.h"
#include "platform/ansi.h"

namespace kx::cli {

namespace {

// How much of a long value is shown unless --full asks for all of it: a line's worth in
// the text form, more in JSON.
constexpr size_t kTextCutUnits = 100;
// Forty-eight bytes make at least 96 hex digits, so a cut byte value comes close to the length of
// a cut text.
constexpr size_t kTextCutHexBytes = 48;
constexpr size_t kJsonCutUnits = 4096;
constexpr size_t kJsonCutBytes = 4096;

// These names are the "kind" values of the JSON output, so changing one changes what its readers
// get. The switch has no default, which lets a compiler warn when a new VarKind has no case here;
// the return after it covers a value that is none of the enumerators.
const char* KindName(VarKind kind) {
  switch (kind) {
    case VarKind::kEmpty:
      return "empty";
    case VarKind::kNull:
      return "null";
    case VarKind::kInt:
      return "int";
    case VarKind::kDouble:
      return "double";
    case VarKind::kCurrency:
      return "currency";
    case VarKind::kDate:
      return "date";
    case VarKind::kBool:
      return "bool";
    case VarKind::kBytes:
      return "bytes";
    case VarKind::kText:
      return "text";
  }
  return "empty";
}

// Pads to eight digits, so 0x37001F prints as 0x0037001F. The text takes ten characters and a
// closing null, which fits the 16 bytes. The flags of a node are printed through it too.
std::string TagText(uint32_t tag) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", tag);
  return buffer;
}

// Byte strings that are binary by type, or that hold control bytes, are shown in hex.
bool ShowsAsHex(const TMSGProperty& node) {
  const Variant& value = node.Value();
  // The kind is tested first, so Bytes() is read from byte values only.
  if (value.Kind() != VarKind::kBytes) return false;
  return node.PropertyType() == kTypeBinary || !LooksLikeText(value.Bytes());
}

// `full` is the size before the cut. With 250 and "bytes" the note ends in "[250 bytes in all]",
// after an ellipsis written as its three UTF-8 bytes.
std::string CutNote(size_t full, const char* unit) {
  return " \xE2\x80\xA6 [" + std::to_string(full) + " " + unit + " in all]";
}

// Walks the tree depth first, each node's line before those of its children, and the whole
// recursion appends to the one string `out`. `depth` is the indent in steps of two spaces:
// RunProps starts at 1, so top nodes begin in column 2 and their children in column 4.
void AppendTextLines(const TMSGProperties& list, int depth, bool full, std::string& out) {
  for (const auto& item : list) {
    const TMSGProperty& node = *item;
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += CategoryName(node.Category());
    out += ' ';
    out += TagText(node.TagID());
    if (const TKXMSGTag* info = FindTagInfo(node.TagID())) {
      out += ' ';
      out += info->Name;
    }
    if (std::string_view(node.ClassName()) != "TMSGProperty") {
      out += " [";
      out += node.ClassName();
      out += ']';
    }
    out += " size=" + std::to_string(node.ValueSize());
    if (node.Reserved1() != 0) out += " flags=" + TagText(node.Reserved1());
    out += ':';
    const Variant& value = node.Value();
    // The two valueless cases differ in the output: a null value prints "(null)", an empty one
    // leaves nothing after the colon.
    if (value.IsNull()) {
      out += " (null)";
    } else if (ShowsAsHex(node)) {
      const std::string& bytes = value.Bytes();
      out += " hex " + HexBytes(bytes, full ? 0 : kTextCutHexBytes);
      // Exactly 48 bytes print without a note; 60 bytes get one that gives 60 as the full size.
      if (!full && bytes.size() > kTextCutHexBytes) out += CutNote(bytes.size(), "bytes");
    } else if (!value.IsEmpty()) {
      const std::u16string text = node.GetValueText();
      bool cut = false;
      out += ' ';
      out += EscapeForLine(text, full ? 0 : kTextCutUnits, cut);
      if (cut) out += CutNote(text.size(), "characters");
    }
    out += '\n';
    AppendTextLines(node.SubProperties(), depth + 1, full, out);
  }
}

// Calls itself for "children", so the JSON nests as the tree does, and a node without children
// gets an empty array. With `full` set nothing is cut at any level.
Json PropertiesJson(const TMSGProperties& list, bool full) {
  Json array = Json::array();
  for (const auto& item : list) {
    const TMSGProperty& node = *item;
    const Variant& value = node.Value();
    const TKXMSGTag* info = FindTagInfo(node.TagID());
    const std::string_view class_name = node.ClassName();
    bool truncated = false;
    std::u16string text = node.GetValueText();
    if (!full && text.size() > kJsonCutUnits) {
      // Keeps a surrogate pair whole. If unit 4095, the last one kept, is a high surrogate, its
      // other half would be cut off and the rest would not convert to valid UTF-8, so the cut
      // moves back to 4095 units.
      size_t end = kJsonCutUnits;
      if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
      text.resize(end);
      truncated = true;
    }
    // Stays null for a value that is not of the byte kind.
    Json hex = nullptr;
    if (value.Kind() == VarKind::kBytes) {
      const std::string& bytes = value.Bytes();
      hex = HexBytes(bytes, full ? 0 : kJsonCutBytes);
      // One flag serves both forms of the value: it is set when either "text" or "hex" was
      // shortened.
      if (!full && bytes.size() > kJsonCutBytes) truncated = true;
    }
    // "size" is the node's own value size, whatever was cut from "text" or "hex". Both arms of
    // each choice are wrapped in Json because a null and a string have no common type otherwise.
    array.push_back(Json{
        {"tag", TagText(node.TagID())},
        {"name", info ? Json(info->Name) : Json(nullptr)},
        {"category", CategoryName(node.Category())},
        {"size", node.ValueSize()},
        {"reserved1", node.Reserved1()},
        {"class", class_name == "TMSGProperty" ? Json(nullptr) : Json(class_name)},
        {"kind", KindName(value.Kind())},
        {"text", ToUtf8(text)},
        {"hex", std::move(hex)},
        {"truncated", truncated},
        {"children", PropertiesJson(node.SubProperties(), full)},
    });
  }
  return array;
}

}  // namespace

int RunProps(const CommonOptions& options, const PropsOptions& props) {
  const std::optional<MessageFormat> forced = ForcedFormat(options);
  return ReportEachFile(
      options,
      [&](const InputFile& input) {
        FileReport report;
        LoadedFile loaded = LoadInput(input, forced);
        // Null only when the content is no message. LoadInput leaves the reader null in that case,
        // so the branch below can use it as a string.
        const char* format = FormatNameOrNull(loaded.format);
        if (loaded.ok()) {
          try {
            const TMSGProperties& root = loaded.reader->Properties();
            if (options.json) {
              report.out = JsonLine(Json{{"file", input.path},
                                         {"format", format},
                                         {"ok", true},
                                         {"error", nullptr},
                                         {"properties", PropertiesJson(root, props.full)},
                                         {"warnings", WarningsJson(loaded.reader->Warnings())}});
            } else {
              report.out = EscapeForLine(Utf8ToUtf16(input.path)) + " (" + format + ")\n";
              AppendTextLines(root, 1, props.full, report.out);
              report.out += WarningsText(loaded.reader->Warnings(), options.warnings);
            }
            return report;
          } catch (...) {
            // Stored in `loaded.error`, so a tree that fails while being read takes the same path
            // below as a file that failed to load.
            loaded.error = CurrentExceptionText();
          }
        }
        report.ok = false;
        report.error = loaded.error;
        if (options.json) {
          // Has the same keys as the record of a file that was read, so a consumer can look up
          // each of them without testing "ok" first.
          report.out = JsonLine(Json{{"file", input.path},
                                     {"format", FormatJson(format)},
                                     {"ok", false},
                                     {"error", loaded.error},
                                     {"properties", nullptr},
                                     {"warnings", nullptr}});
        }
        return report;
      },
      options.json ? "" : "\n");
}

}  // namespace kx::cli
