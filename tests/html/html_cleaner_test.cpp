// The HTML cleaner as a whole: hostile markup (scripts, handlers, script URLs, frames,
// style sheets that run or fetch, parser tricks) leaves nothing that runs or loads, benign
// mail keeps its text, tables, styles and pictures, the page has its fixed frame, cleaning
// is idempotent, and deep or broken documents cost no more than flat ones.
#include "html/html_cleaner.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "html/parser_bounds.h"

namespace kx::html {
namespace {

// Folds ASCII letters only and leaves other bytes alone, so UTF-8 text passes unchanged whatever
// the locale. 'A' is 65 and 'a' is 97, hence the 32.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

// Remote images are off unless asked for, so a case that says nothing about them gets the stricter
// treatment.
std::string Clean(std::string_view html, bool allow_remote = false) {
  CleanOptions options;
  options.allow_remote = allow_remote;
  return CleanHtml(html, options);
}

// What the page's <body> holds.
std::string BodyOf(const std::string& page) {
  // Searched without the '>' because the body may carry attributes such as bgcolor.
  const size_t open = page.find("<body");
  // The first '>' after the name ends the tag, since inside attribute values that character is
  // written as &gt;.
  const size_t start = page.find('>', open) + 1;
  // Searched from the back, so that the page's own closing tags are found. Were they absent, end
  // would be npos, the length would be huge, and substr would return everything to the end of the
  // page.
  const size_t end = page.rfind("</body></html>");
  return page.substr(start, end - start);
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

size_t Count(std::string_view text, std::string_view part) {
  size_t count = 0;
  // The search moves on by one character, not by the length of part, so overlapping matches would
  // count separately: "aa" is found twice in "aaa". The tags counted in the tests below cannot
  // overlap themselves.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// One document with fragments that its page must lack or must hold. Tests that need the exact body
// compare BodyOf instead.
struct Case {
  const char* name;
  std::string html;
  std::vector<std::string> absent;   // after the page's policy, in any case
  std::vector<std::string> present;  // in the page, exactly
};

// Cleans once, looks for the forbidden fragments without regard to case and for the wanted ones
// exactly as written, then cleans the result again. The trace names the case, because the loops
// below share one call.
void Check(const Case& c, bool allow_remote = false) {
  SCOPED_TRACE(c.name);
  const std::string page = Clean(c.html, allow_remote);
  const size_t policy = page.find("Content-Security-Policy");
  // Skips to just after the policy's meta tag, whose value holds single quotes only, so the first
  // "> after its name is its end. Without the skip the policy itself would trip the search: it
  // contains form-action, style-src and data:, while cases forbid "action", "style" and "data:".
  const std::string lower = Lower(page.substr(page.find("\">", policy) + 2));
  for (const std::string& absent : c.absent) {
    EXPECT_EQ(lower.find(Lower(absent)), std::string::npos) << absent << " in " << page;
  }
  for (const std::string& present : c.present) {
    EXPECT_NE(page.find(present), std::string::npos) << present << " not in " << page;
  }
  // The second pass must use the same allow_remote, or remote images kept by the first would go. A
  // difference here means that the page is parsed into something other than what was written,
  // which is how harmless text could turn into markup.
  EXPECT_EQ(Clean(page, allow_remote), page) << "cleaning again changed the page";
}

// --- Hostile markup --------------------------------------------------------------------

TEST(HtmlCleanerTest, ScriptsGoInEverySpelling) {
  // The pattern >x< demands that x stands directly between two tags, so no remnant of the removed
  // element may sit beside it. Templates, noscript, objects and iframes lose their contents too:
  // "xny" is forbidden and >xy< wanted. A style element is raw text that ends at the first
  // </style, even inside a CSS string, so in the case that names an end tag the script after it is
  // a real element and must go as one.
  const Case cases[] = {
      {"plain", "<p>a<script>alert(1)</script>b</p>", {"<script", "alert"}, {"<p>ab</p>"}},
      {"upper case", "<SCRIPT>alert(1)</SCRIPT>x", {"<script", "alert"}, {">x</body>"}},
      {"mixed case with src", "<ScRiPt src=//x/a.js></sCrIpT>x", {"<script", "a.js"}, {">x<"}},
      {"slash for a blank", "<script/x>alert(1)</script>x", {"<script", "alert"}, {">x<"}},
      {"line end in the tag", "<script\n>alert(1)</script\n>x", {"<script", "alert"}, {">x<"}},
      // "<scr<script>" is one tag of a strange name; the rest is text.
      {"split by a tag",
       "<scr<script>ipt>alert(1)</script>",
       {"<script", "<scr"},
       {"ipt&gt;alert(1)"}},
      {"in the head", "<head><script>alert(1)</script></head><body>x", {"<script", "alert"}, {}},
      {"after the end", "x</body></html><script>alert(1)</script>", {"<script", "alert"}, {}},
      {"in a conditional comment",
       "<!--[if gte mso 9]><script>alert(1)</script><![endif]-->x",
       {"<script", "alert", "<!--", "[if"},
       {">x<"}},
      {"in a template",
       "<template><script>alert(1)</script><p>t</p></template>x",
       {"<script", "alert", "<template", "<p>t"},
       {">x<"}},
      {"in noscript",
       "x<noscript><script>alert(1)</script>n</noscript>y",
       {"<script", "alert", "noscript", "xny"},
       {">xy<"}},
      {"style that ends early",
       "<style>p{color:red}</style><script>alert(1)</script>x",
       {"<script", "alert"},
       {"<style>p {color: red}</style>"}},
      {"style whose text names an end tag",
       "<style>p::after{content:\"</style><script>alert(1)</script>\"}</style>",
       {"<script", "alert"},
       {}},
      {"objects and frames",
       "<object data=x.swf><param name=a value=b>o</object><embed src=x.swf>"
       "<applet code=x>a</applet><iframe src=\"http://x/\">i</iframe>"
       "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>x",
       {"<object", "<embed", "<param", "<applet", "<iframe", "srcdoc", "x.swf", "alert"},
       {">x<"}},
      {"frameset",
       "<frameset onload=alert(1)><frame src=\"http://x/\"></frameset>",
       {"<frame", "alert", "http://x/"},
       {"<body></body>"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlCleanerTest, EventHandlersAndFormTargetsGo) {
  // Only the offending attribute goes; the element stays with the rest, and unquoted values come
  // back in double quotes, as class=c does. Form controls are treated otherwise: the button is
  // unwrapped to its text b, while the input disappears with its value. With <base> removed, the
  // relative link "page" has nothing to be resolved against and loses its href.
  const Case cases[] = {
      {"onerror", "<img src=x onerror=alert(1)>", {"onerror", "alert"}, {"<img>"}},
      {"onload on the body",
       "<body onload=\"alert(1)\" bgcolor=\"#ffffff\">x",
       {"onload", "alert"},
       {"<body bgcolor=\"#ffffff\">x</body>"}},
      {"upper case",
       "<div ONMOUSEOVER=\"alert(1)\" class=c>d</div>",
       {"onmouseover", "alert"},
       {"<div class=\"c\">d</div>"}},
      // Its attributes join the first body's, as browsers do.
      {"a second body",
       "x</body></html><body onload=alert(1) text=red>y",
       {"onload", "alert"},
       {"<body text=\"red\">xy</body>"}},
      {"formaction",
       "<form action=\"http://x/\"><button formaction=javascript:alert(1)>b"
       "</button><input type=submit value=v></form>",
       {"<form", "action", "<button", "<input", "javascript", "alert"},
       {">b</body>"}},
      {"target and ping",
       "<a href=\"http://x/\" target=_blank ping=\"http://t/\">a</a>",
       {"target", "ping", "http://t/"},
       {"<a href=\"http://x/\">a</a>"}},
      {"meta refresh",
       "<meta http-equiv=refresh content=\"0;url=http://x/\">x",
       {"refresh", "http://x/"},
       {}},
      {"base",
       "<base href=\"http://evil/\"><a href=\"page\">a</a>",
       {"<base", "evil", "page"},
       {"<a>a</a>"}},
      {"style sheet link",
       "<link rel=stylesheet href=\"http://x/a.css\">x",
       {"<link", "a.css"},
       {}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlCleanerTest, ScriptUrlsGoHoweverWritten) {
  // The scheme is judged on the value as a browser would use it. The parser first decodes
  // references, so &#106;&#x61;vascript&colon; is javascript: again; tabs and line ends inside and
  // blanks or controls in front do not hide it either. A refused URL costs the attribute, not the
  // element. In srcset each candidate is judged by itself, so the data:image one stays when its
  // neighbour goes. A title that names a script URL is dropped as well, though nothing would
  // follow it.
  const Case cases[] = {
      {"plain", "<a href=\"javascript:alert(1)\">a</a>", {"javascript", "href"}, {"<a>a</a>"}},
      {"mixed case", "<a href=\"JaVaScRiPt:alert(1)\">a</a>", {"javascript", "href"}, {}},
      {"character references",
       "<a href=\"&#106;&#x61;vascript&colon;alert(1)\">a</a>",
       {"href", "alert"},
       {"<a>a</a>"}},
      {"tab, CR and LF inside",
       "<a href=\"jav&#x09;as\ncr&#13;ipt:alert(1)\">a</a>",
       {"href", "alert"},
       {}},
      {"blanks and controls before",
       "<a href=\" &#1;&#31; javascript:alert(1)\">a</a>",
       {"href", "alert"},
       {}},
      {"vbscript", "<a href=\"vbscript:msgbox(1)\">a</a>", {"vbscript", "href"}, {}},
      {"image source",
       "<img src=\"javascript:alert(1)\" alt=a>",
       {"javascript", "src"},
       {"<img alt=\"a\">"}},
      {"data HTML link",
       "<a href=\"data:text/html,<script>alert(1)</script>\">a</a>",
       {"data:", "alert", "href"},
       {}},
      {"data HTML image", "<img src=\"data:text/html;base64,PHNjcmlwdD4=\">", {"data:", "src"}, {}},
      {"file link", "<a href=\"file:///etc/passwd\">a</a>", {"file:", "href"}, {}},
      {"cite",
       "<blockquote cite=\"javascript:alert(1)\">q</blockquote>",
       {"cite", "alert"},
       {"<blockquote>q</blockquote>"}},
      {"background",
       "<table background=\"javascript:alert(1)\"><tr><td>t</td></tr></table>",
       {"background", "alert"},
       {"<table><tbody><tr><td>t</td></tr></tbody></table>"}},
      {"usemap outside the page", "<img usemap=\"http://x/#m\">", {"usemap"}, {}},
      {"srcset candidates",
       "<img srcset=\"javascript:alert(1) 1x, data:image/png;base64,AA 2x\">",
       {"javascript"},
       {"<img srcset=\"data:image/png;base64,AA 2x\">"}},
      {"named in a plain attribute",
       "<p title=\"javascript:alert(1)\">p</p>",
       {"javascript"},
       {"<p>p</p>"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlCleanerTest, StyleSheetsThatRunOrFetchGo) {
  // Style attributes and style elements go through the CSS cleaner, and one left without content
  // is removed entirely, hence <div>d</div>. In \75 \72 \6c ( the escapes spell u, r and l, and
  // the blank after 6c ends the last one, so it is url(. In the last case the single-quoted
  // attribute contains a double quote: written back, it becomes &quot;, '>' becomes &gt; and '<'
  // becomes \3c, so the value cannot end its attribute or open a tag.
  const Case cases[] = {
      {"expression",
       "<div style=\"width: expression(alert(1)); color: red\">d</div>",
       {"expression", "alert"},
       {"<div style=\"color: red\">d</div>"}},
      {"escaped expression",
       "<div style=\"width: \\65 xpression(alert(1))\">d</div>",
       {"xpression", "alert", "style"},
       {"<div>d</div>"}},
      {"six-digit escape",
       "<div style=\"width: e\\000078pression(alert(1))\">d</div>",
       {"pression", "alert", "style"},
       {}},
      {"comment inside",
       "<div style=\"width: expr/**/ession(alert(1))\">d</div>",
       {"ession(", "alert"},
       {}},
      {"behavior",
       "<div style=\"behavior: url(x.htc); color: red\">d</div>",
       {"behavior", "htc"},
       {"style=\"color: red\""}},
      {"binding", "<div style=\"-moz-binding: url(x.xml#b)\">d</div>", {"binding", "x.xml"}, {}},
      {"script URL in CSS",
       "<div style=\"background: url(javascript:alert(1))\">d</div>",
       {"javascript", "alert"},
       {}},
      {"import",
       "<style>@import url(http://x/a.css); @import 'b.css'; p{color:red}</style>",
       {"import", "a.css", "b.css"},
       {"<style>p {color: red}</style>"}},
      {"remote background",
       "<style>p{background:url(http://x/t.png);color:red}</style>",
       {"http://x/"},
       {"<style>p {color: red}</style>"}},
      {"escaped remote background",
       "<style>p{background:\\75 \\72 \\6c (http://x/t.png)}</style><p>p",
       {"http://x/", "<style"},
       {}},
      {"remote image set",
       "<p style=\"background-image: image-set('http://x/a.png' 1x)\">p</p>",
       {"http://x/"},
       {"<p>p</p>"}},
      {"remote font",
       "<style>@font-face{font-family:f;src:url(http://x/f.woff)}</style>x",
       {"font-face", "http://x/"},
       {}},
      {"charset and namespace",
       "<style>@charset \"utf-8\"; @namespace x url(http://x/);"
       "p{color:red}</style>",
       {"@charset", "@namespace", "http://x/"},
       {"<style>p {color: red}</style>"}},
      {"style attribute breaking out",
       "<p style='color:red\"><script>alert(1)</script>'>p",
       {"<script", "<p style=\"color: red\">"},
       {"<p style=\"color: red&quot;&gt;\\3c script"}},
  };
  for (const Case& c : cases) Check(c);
}

// The shapes that parsers move around: the cleaned page must be read back as it was
// written, and nothing may become markup on the way.
TEST(HtmlCleanerTest, MisnestedAndForeignMarkupStaysInert) {
  // The expected text shows the parser's repairs: text inside a table moves in front of it, a
  // spare </p> makes an empty paragraph, and </br> becomes <br>. Removing an element can create a
  // new misfit, as when the unwrapped button leaves a <div> inside a paragraph, and the second
  // cleaning in Check guards against that. In the noscript case the paragraph ends the noscript
  // that opened in the head, so it is kept, and its title comes out as escaped text.
  const Case cases[] = {
      {"table text",
       "<table>before<tr><td>cell</td></tr></table>",
       {},
       {"before<table><tbody><tr><td>cell</td></tr></tbody></table>"}},
      {"nested links",
       "<a href=\"#1\">one<a href=\"#2\">two</a></a>",
       {},
       {"<a href=\"#1\">one</a><a href=\"#2\">two</a>"}},
      // The parser mends a link that spans too many blocks only partly: the link left
      // inside the other is unwrapped, or every reading would move it again.
      {"link spanning many blocks",
       "<a href=\"#1\">one" + Repeat("<div>", 30) + "<p><a href=\"#2\">two</a>",
       {"href=\"#2\""},
       {"<p>two</p>"}},
      {"paragraph in paragraph", "<p>one<p>two</p></p>", {}, {"<p>one</p><p>two</p><p></p>"}},
      {"nested forms", "<form><form><p>f</p></form></form>", {"<form"}, {"<p>f</p>"}},
      {"end tags alone", "a</p>b</br>c", {}, {"a<p></p>b<br>c"}},
      {"formatting across blocks",
       "<b>bold<p>para</b>tail</p>",
       {},
       {"<b>bold</b><p><b>para</b>tail</p>"}},
      {"unwrapped button", "<p>a<button><div>b</div></button>c</p>", {"<button"}, {">b</div>"}},
      {"svg",
       "<svg><a xlink:href=\"javascript:alert(1)\"><text>t</text></a>"
       "<script>alert(2)</script></svg>x",
       {"<svg", "xlink", "alert", "<text"},
       {">x</body>"}},
      // An <img> leaves SVG content: it becomes an HTML image, cleaned like any.
      {"svg style",
       "<svg><style><img src=x onerror=alert(1)></style></svg>",
       {"<svg", "<style", "onerror", "alert"},
       {"<body><img></body>"}},
      {"mathml",
       "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
       {"<math", "<img", "onerror", "alert"},
       {}},
      {"mathml text area",
       "<math><mi><mglyph><svg><mtext><textarea><path id=\"</textarea>"
       "<img onerror=alert(1) src=1>\">",
       {"onerror", "alert", "<textarea"},
       {}},
      {"noscript attribute",
       "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
       {"<img", "<noscript"},
       {"title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\""}},
      {"comment that ends oddly",
       "<!--> <img src=x onerror=alert(1)> -->x",
       {"onerror", "alert"},
       {}},
      {"processing instruction", "<?xml version=\"1.0\"?><p>x", {"<?xml"}, {"<p>x</p>"}},
      {"cdata outside foreign content",
       "<![CDATA[<img src=x onerror=alert(1)>]]>y",
       {"onerror", "alert", "cdata"},
       {}},
      {"raw text elements",
       "<xmp><b>x</b></xmp><textarea>t</textarea><plaintext><p>",
       {"xmp", "textarea", "plaintext", "<b>"},
       {}},
      {"select",
       "<select><option>o<script>alert(1)</script></select>x",
       {"<select", "<option", "alert"},
       {">x</body>"}},
  };
  for (const Case& c : cases) Check(c);
}

// --- Benign mail ---------------------------------------------------------------------

TEST(HtmlCleanerTest, MailKeepsItsTextTablesStylesAndPictures) {
  // Unquoted attributes gain quotes, a bare noshade becomes noshade="", and the comment marks
  // around Outlook's style text go while its rules stay. Quotes that the CSS writer puts around
  // cid:bg.jpg become &quot; because they sit inside an attribute. type is kept on the list but
  // not on the blockquote. Links keep mailto:, cid: and fragment targets, while the relative
  // ../doc.pdf leaves a bare <a>. Unknown elements, the label and the form are unwrapped, so their
  // texts join up as "lf".
  const Case cases[] = {
      {"Outlook",
       "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head>"
       "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\">"
       "<style><!--\n/* Font Definitions */\np.MsoNormal, li.MsoNormal\n\t{margin:0cm;\n"
       "\tfont-size:11.0pt;\n\tfont-family:\"Calibri\",sans-serif;}\n"
       "@media screen {a:link {color:#0563C1; text-decoration:underline}}\n--></style></head>"
       "<body lang=EN-GB link=\"#0563C1\" vlink=\"#954F72\"><div class=WordSection1>"
       "<p class=MsoNormal>Hello Anna,<o:p></o:p></p>"
       "<p class=MsoNormal><b><span style='color:#1F497D'>Regards</span></b><o:p></o:p></p>"
       "</div></body></html>",
       {"o:p", "<meta http-equiv=content-type"},
       {"<style>p.MsoNormal, li.MsoNormal {margin: 0cm; font-size: 11.0pt; "
        "font-family: \"Calibri\",sans-serif}\n@media screen {\na:link {color: #0563C1; "
        "text-decoration: underline}\n}</style>",
        "<body lang=\"EN-GB\" link=\"#0563C1\" vlink=\"#954F72\">",
        "<p class=\"MsoNormal\">Hello Anna,</p>",
        "<b><span style=\"color: #1F497D\">Regards</span></b>"}},
      {"newsletter table",
       "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" align=center "
       "bgcolor=\"#ffffff\"><tr><td valign=top colspan=2 style=\"padding: 10px 20px; "
       "font: bold 14px/1.4 Arial, sans-serif\"><a href=\"https://example.com/a?b=1&amp;c=2\">"
       "Read more</a></td></tr></table>",
       {},
       {"<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" align=\"center\" "
        "bgcolor=\"#ffffff\"><tbody><tr><td valign=\"top\" colspan=\"2\" style=\"padding: 10px "
        "20px; font: bold 14px/1.4 Arial, sans-serif\"><a href=\"https://example.com/a?b=1&amp;"
        "c=2\">Read more</a></td></tr></tbody></table>"}},
      {"embedded pictures",
       "<img src=\"cid:image001.png@01D5A1B2.C3D4E5F0\" width=120 height=40 alt=\"Logo\">"
       "<img src=\"data:image/png;base64,iVBORw0KGgo=\">"
       "<div style=\"background-image: url('cid:bg.jpg')\">x</div>",
       {},
       {"<img src=\"cid:image001.png@01D5A1B2.C3D4E5F0\" width=\"120\" height=\"40\" "
        "alt=\"Logo\">",
        "<img src=\"data:image/png;base64,iVBORw0KGgo=\">",
        "<div style=\"background-image: url(&quot;cid:bg.jpg&quot;)\">x</div>"}},
      {"links",
       "<a href=\"mailto:a@example.com?subject=Hi%20there\">m</a>"
       "<a href=\"#section-2\">f</a><a href=\"cid:part1\">c</a><a href=\"../doc.pdf\">r</a>"
       "<a name=top></a>",
       {},
       {"<a href=\"mailto:a@example.com?subject=Hi%20there\">m</a>", "<a href=\"#section-2\">f</a>",
        "<a href=\"cid:part1\">c</a>", "<a>r</a>", "<a name=\"top\"></a>"}},
      {"lists, quotes and fonts",
       "<ol start=3 type=a><li value=5>one<li>two</ol><blockquote type=cite "
       "cite=\"mid:1@x\">q</blockquote><font face=\"Arial\" size=2 color=red>f</font>"
       "<pre>  code\n  more</pre><hr noshade size=1><br clear=all>",
       {"type=\"cite\""},
       {"<ol start=\"3\" type=\"a\"><li value=\"5\">one</li><li>two</li></ol>",
        "<blockquote>q</blockquote>", "<font face=\"Arial\" size=\"2\" color=\"red\">f</font>",
        "<pre>  code\n  more</pre>", "<hr noshade=\"\" size=\"1\">", "<br clear=\"all\">"}},
      {"unknown elements keep their text",
       "<st1:place w:st=\"on\"><st1:City>Paris</st1:City></st1:place> <x-card>card</x-card> "
       "<label>l</label><form>f</form>",
       {"st1", "x-card", "label", "<form"},
       {"Paris card lf"}},
      {"position kept",
       "<div style=\"position: fixed; top: 0\">d</div>",
       {},
       {"style=\"position: fixed; top: 0\""}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(HtmlCleanerTest, RemoteImagesOnlyWhenAllowed) {
  // Covers four ways to name a remote image: src, srcset, a table's background and a CSS url().
  // The link is the counterpart: it loads nothing until followed, so its href stays in both modes.
  const std::string html =
      "<img src=\"http://x/a.png\" srcset=\"https://x/b.png 2x\">"
      "<table background=\"https://x/c.png\"><tr><td style=\"background: url(http://x/d.png)\">"
      "t</td></tr></table><a href=\"http://x/page\">link</a>";
  const std::string blocked = Clean(html, false);
  // The whole body is compared, which also shows that the refused attributes are gone and not left
  // empty, the style attribute included.
  EXPECT_EQ(BodyOf(blocked),
            "<img><table><tbody><tr><td>t</td></tr></tbody></table>"
            "<a href=\"http://x/page\">link</a>");
  // The policy in the page repeats the choice made for the markup, so a browser that shows the
  // page refuses remote images by itself too.
  EXPECT_NE(blocked.find("content=\"default-src 'none'; base-uri 'none'; form-action 'none'; "
                         "style-src 'unsafe-inline'; "
                         "img-src data: cid:\">"),
            std::string::npos);
  const std::string allowed = Clean(html, true);
  EXPECT_EQ(BodyOf(allowed),
            "<img src=\"http://x/a.png\" srcset=\"https://x/b.png 2x\">"
            "<table background=\"https://x/c.png\"><tbody><tr><td style=\"background: "
            "url(&quot;http://x/d.png&quot;)\">t</td></tr></tbody></table>"
            "<a href=\"http://x/page\">link</a>");
  // With remote images allowed, only the image sources widen; the option must reach both the
  // policy and the markup.
  EXPECT_NE(allowed.find("img-src data: cid: http: https:\">"), std::string::npos);
  // Each page is cleaned again in its own mode.
  EXPECT_EQ(Clean(blocked, false), blocked);
  EXPECT_EQ(Clean(allowed, true), allowed);
  // Fonts and style sheets never load from afar.
  const std::string fonts = Clean(
      "<style>@font-face{font-family:f;src:url(https://x/f.woff)}"
      "@font-face{font-family:g;src:url(data:font/woff2;base64,AA)}</style>",
      true);
  // The option is for images: font f loses its whole rule even here, whereas g, which carries its
  // data inline, is kept.
  EXPECT_EQ(fonts.find("https://x/"), std::string::npos);
  EXPECT_NE(fonts.find("@font-face {font-family: g; src: url(\"data:font/woff2;base64,AA\")}"),
            std::string::npos);
}

// --- The page ------------------------------------------------------------------------

TEST(HtmlCleanerTest, PageHasItsFixedFrame) {
  // Compared as a whole, so the order counts: charset first, then the policy, then the title and
  // the styles, because a policy in a meta tag governs only what follows it. The document's own
  // meta and link are dropped, and a style found in the body stays there.
  EXPECT_EQ(Clean("<html><head><title>Offer &amp; more</title><meta name=x content=y>"
                  "<style>p{margin:0}</style><link rel=icon href=x></head>"
                  "<body bgcolor=white>Hi<style>b{color:red}</style></body></html>"),
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\""
            "Content-Security-Policy\" content=\"default-src 'none'; base-uri 'none'; form-action "
            "'none'; style-src "
            "'unsafe-inline'; img-src data: cid:\"><title>Offer &amp; more</title>"
            "<style>p {margin: 0}</style></head><body bgcolor=\"white\">Hi"
            "<style>b {color: red}</style></body></html>");
  // Empty input still yields a complete page, so callers need no special case for it.
  EXPECT_EQ(Clean(""),
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\""
            "Content-Security-Policy\" content=\"default-src 'none'; base-uri 'none'; form-action "
            "'none'; style-src "
            "'unsafe-inline'; img-src data: cid:\"></head><body></body></html>");
  // Called without an argument, the function gives the policy for blocked remote images, the same
  // text as in the pages above.
  EXPECT_EQ(ContentSecurityPolicy(),
            "default-src 'none'; base-uri 'none'; form-action 'none'; style-src 'unsafe-inline'; "
            "img-src data: cid:");
}

TEST(HtmlCleanerTest, TextAndValuesAreWrittenToBeReadBackAlike) {
  // In <pre><x-y> the two newlines do not follow <pre> directly, so the parser keeps both. Once
  // x-y is unwrapped they do, and the parser would eat one, so the writer adds a third. Quotes are
  // escaped in attributes but not in text. Each bad byte becomes one U+FFFD, and the '(' after a
  // cut-off \xC3 survives. The string with a lone "c" is split because C++ would read that letter
  // as part of the hex escape.
  const struct {
    std::string html;
    std::string body;
  } cases[] = {
      {"a &amp; b &lt; c &gt; d&nbsp;e \"q\"", "a &amp; b &lt; c &gt; d&nbsp;e \"q\""},
      {"<p title='a\"b&amp;c<d>'>x</p>", "<p title=\"a&quot;b&amp;c&lt;d&gt;\">x</p>"},
      // The parser drops the newline after <pre>; a second one must survive.
      {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
      {"<pre>\nx</pre>", "<pre>x</pre>"},
      {"<pre><x-y>\n\nz</x-y></pre>", "<pre>\n\n\nz</pre>"},
      // CR from a reference would be read back as LF; NUL is dropped by the parser.
      {"a&#13;b&#0;c",
       "a&#13;b\xEF\xBF\xBD"
       "c"},
      {"a<!-- comment -->b", "ab"},
      {"\xEF\xBB\xBFtext after a byte-order mark", "text after a byte-order mark"},
      {"bad \xFF\xFE bytes \xC3(", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD("},
  };
  for (const auto& c : cases) {
    const std::string page = Clean(c.html);
    EXPECT_EQ(BodyOf(page), c.body) << c.html;
    EXPECT_EQ(Clean(page), page) << c.html;
  }
}

// --- Hostile shapes ------------------------------------------------------------------

TEST(HtmlCleanerTest, DeepNestingIsCutAtTheLimit) {
  // The text lies far below the limit, and it must survive although most of the elements around it
  // do not.
  const std::string page = Clean(Repeat("<div>", 100000) + "deep text");
  EXPECT_NE(page.find("deep text"), std::string::npos);
  EXPECT_LE(Count(page, "<div>"), kMaxHtmlNesting);
  // The lower bound keeps the test honest: a cleaner that dropped all the nesting would pass the
  // check above. The margin of 8 leaves room for levels that are not a div.
  EXPECT_GT(Count(page, "<div>"), kMaxHtmlNesting - 8);
  EXPECT_EQ(Clean(page), page);

  // Inline elements, which the parser nests without looking down its stack: the tree it
  // builds is as deep, and is freed without recursion.
  EXPECT_NE(Clean(Repeat("<span>", 300000) + "deepest").find("deepest"), std::string::npos);
}

// Formatting elements closed across more blocks than the parser mends in one reading: each
// cleaned page reads back into another, and after a few passes the text alone is written.
TEST(HtmlCleanerTest, PageThatNeverSettlesIsWrittenAsItsText) {
  // The misnested <b>, <i> and <u> span 23 blocks before </b> closes one of them. The input ends
  // in a lone '<', which is text, so the body's text is "one", '>' and '<'.
  const std::string html =
      "<title>T</title><style>p{margin:0}</style>one<i id><u id><b id>"
      "<i><u><b><i><u><b><b><i id><u><b id><i><u id><b id>" +
      Repeat("<div>", 23) + "</b><p><b><p>><div><";
  const std::string page = Clean(html);
  // Compared from the title to the end: the fallback gives up all markup in the body but keeps the
  // head's title and style sheet.
  EXPECT_EQ(page.substr(page.find("<title>")),
            "<title>T</title><style>p {margin: 0}</style></head><body>one&gt;&lt;</body></html>");
  // Text without elements gives the parser nothing to rearrange, so the fallback settles at once.
  EXPECT_EQ(Clean(page), page);
}

// Formatting elements left open are opened again in each following paragraph; the number
// open at once is bounded, and so is what the page grows by.
TEST(HtmlCleanerTest, ReopenedFormattingIsBounded) {
  std::string html = "<p>";
  // The ids differ on purpose: the parser keeps at most three identical formatting elements open
  // for reopening, so equal ones would never pile up.
  for (int i = 0; i < 1000; ++i) html += "<b id=" + std::to_string(i) + ">";
  html += "</p>";
  // Without a bound, each of these paragraphs would reopen all 1000 elements, a million tags from
  // a few kilobytes of input.
  html += Repeat("<p>x</p>", 1000);
  const std::string page = Clean(html);
  // No paragraph may lose its text to the bound.
  EXPECT_EQ(Count(page, ">x</"), 1000u);
  // There are 1001 paragraphs, the first one and the 1000 repeated, and each may hold at most
  // kMaxOpenFormatting of the elements. The blank in "<b " keeps <body> out of the count, and it
  // matches here because each element has an id.
  EXPECT_LE(Count(page, "<b "), 1001 * kMaxOpenFormatting);
  EXPECT_EQ(Clean(page), page);
}

}  // namespace
}  // namespace kx::html
