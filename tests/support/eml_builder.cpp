/*
 * Turns short texts into reader input and the resulting property tree into comparable text.
 * MimeText collects finished pieces in call order and joins them in Build with bare LF line ends;
 * Crlf then converts the result before LoadEml feeds it to a reader. The dump functions share one
 * recursive routine, so a whole list and a single node print alike.
 */
#include "tests/support/eml_builder.h"

#include <cstdio>

#include "platform/datetime.h"
#include "platform/stream.h"

namespace kx::test {

namespace {

void AppendEscaped(std::string& out, unsigned value) {
  char buffer[16];
  switch (value) {
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (value >= 0x20 && value <= 0x7E) {
    out += static_cast<char>(value);
  } else if (value <= 0xFF) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", value);
    out += buffer;
  } else {
    std::snprintf(buffer, sizeof buffer, "\\u%04X", value);
    out += buffer;
  }
}

void DumpInto(std::string& out, const TMSGProperty& node, int depth) {
  char head[32];
  out.append(static_cast<size_t>(depth) * 2, ' ');
  std::snprintf(head, sizeof head, "%08X %d ", node.TagID(), node.ValueSize());
  out += head;
  const Variant& value = node.Value();
  switch (value.Kind()) {
    case VarKind::kEmpty:
      out += "-";
      break;
    case VarKind::kBytes:
      out += "b\"";
      for (unsigned char c : value.Bytes()) AppendEscaped(out, c);
      out += '"';
      break;
    case VarKind::kText:
      out += "u\"";
      for (char16_t c : value.Text()) {
        // Show bytes 0x80..0xFF of a widened value as \x, like byte strings.
        AppendEscaped(out, c);
      }
      out += '"';
      break;
    case VarKind::kInt:
      out += "i:" + std::to_string(value.ToInt());
      break;
    case VarKind::kDate:
      out += "d:" + FormatDateTimeText(value.ToDate());
      break;
    default: {
      out += "?:";
      for (char16_t c : value.ToText()) AppendEscaped(out, c);
    }
  }
  out += '\n';
  for (const auto& child : node.SubProperties()) DumpInto(out, *child, depth + 1);
}

}  // namespace

std::string Crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // Expects bare LF: a CR already in front of it is kept, giving CR CR LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void LoadEml(TKXEMLFile& reader, std::string_view text) {
  TMemoryView view(text);
  reader.LoadFromStream(view);
}

std::string DumpTree(const TMSGProperties& list) {
  std::string out;
  for (const auto& node : list) DumpInto(out, *node, 0);
  return out;
}

std::string DumpNode(const TMSGProperty& node) {
  std::string out;
  DumpInto(out, node, 0);
  return out;
}

std::vector<uint32_t> Tags(const TMSGProperties& list) {
  std::vector<uint32_t> tags;
  for (const auto& node : list) tags.push_back(node->TagID());
  return tags;
}

MimeText& MimeText::Preamble(std::string text) {
  preamble_ = std::move(text);
  return *this;
}

MimeText& MimeText::Part(std::initializer_list<std::string> headers, std::string body) {
  // The delimiter carries no newline of its own in front, so whatever precedes it must end its
  // line, including text given to Preamble or Raw.
  std::string piece = "--" + boundary_ + "\n";
  for (const std::string& header : headers) piece += header + "\n";
  piece += "\n";
  piece += body;
  // "Hello" gets a newline so that the next delimiter starts a line. An empty body needs none, as
  // the blank line after the headers has already ended the line.
  if (!body.empty() && body.back() != '\n') piece += "\n";
  pieces_.push_back(std::move(piece));
  return *this;
}

MimeText& MimeText::Raw(std::string text) {
  pieces_.push_back(std::move(text));
  return *this;
}

MimeText& MimeText::Unclosed() {
  closed_ = false;
  return *this;
}

std::string MimeText::Build() const {
  std::string out = preamble_;
  for (const std::string& piece : pieces_) out += piece;
  if (closed_) out += "--" + boundary_ + "--\n";
  return out;
}

}  // namespace kx::test
