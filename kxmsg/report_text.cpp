// The text report: the well-known fields, then, when asked, one line per property.
#include <string>

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/report_common.h"
#include "kxmsg/reports.h"

namespace kx {

namespace {

using report::Ascii;
using report::LineWriter;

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

void TMSGProperties::WriteText(TStream* stream, bool save_all_properties) const {
  report::WriteReport(stream, [&](LineWriter& out, const report::Encoding&) {
    out.Line(Ascii(kGeneratorBanner));
    out.Line(u"");
    out.Line(u"From: " + GetSenderName());
    const std::u16string sent = report::SentDate(GetMessageDate());
    if (!sent.empty()) out.Line(u"Sent: " + sent);
    out.Line(u"To: " + GetRecipientName());
    out.Line(u"Subject: " + GetSubject());
    out.Line(u"Body: " + GetBody());
    if (!save_all_properties) return;
    out.Line(u"Properties:");
    out.Line(u"");
    out.Line(u"Category\tTagID\tValue");
    WritePropertyLines(out, *this, 1);
  });
}

}  // namespace kx
