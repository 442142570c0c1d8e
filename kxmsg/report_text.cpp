// The text report: the well-known fields, then, when asked, one line per property.
#include <string>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/output_writers.h"
#include "kxmsg/report_common.h"
#include "kxmsg/reports.h"

namespace kx {

namespace {

using report::Ascii;
using report::LineWriter;

// Writes the list depth first, so sub-properties follow their parent's line, two spaces further
// in. depth starts at 1: depth 1 gives no indent and depth 3 gives four spaces. A depth of 0 would
// turn -1 into a huge size_t. An empty list writes nothing, which ends the recursion.
void WritePropertyLines(LineWriter& out, const TMSGProperties& list, int depth) {
  for (const auto& item : list) {
    const TMSGProperty& property = *item;
    std::u16string line(static_cast<size_t>(depth - 1) * 2, u' ');
    line += report::CategoryText(property);
    line += u'\t';
    line += report::TagText(property.TagID());
    line += u"\t\"";
    line += property.GetValueText();
    line += u'"';
    out.Line(line);
    WritePropertyLines(out, property.SubProperties(), depth + 1);
  }
}

}  // namespace

void WriteTextReport(const TMSGProperties& tree, TStream& stream, const WriteOptions& options) {
  report::WriteReport(stream, [&](LineWriter& out, const report::Encoding&) {
    out.Line(Ascii(kGeneratorBanner));
    out.Line(u"");
    out.Line(u"From: " + tree.GetSenderName());
    const std::u16string sent = report::SentDate(tree.GetMessageDate());
    // A message without a usable date gets no Sent line at all, not an empty one.
    if (!sent.empty()) out.Line(u"Sent: " + sent);
    out.Line(u"To: " + tree.GetRecipientName());
    out.Line(u"Subject: " + tree.GetSubject());
    out.Line(u"Body: " + tree.GetBody());
    // This leaves the lambda, not WriteTextReport, so control goes back to WriteReport.
    if (!options.all_properties) return;
    out.Line(u"Properties:");
    out.Line(u"");
    out.Line(u"Category\tTagID\tValue");
    WritePropertyLines(out, tree, 1);
  });
}

}  // namespace kx
