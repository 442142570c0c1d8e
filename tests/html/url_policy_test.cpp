// Which URLs stay, read as browsers read them (blanks and controls around them and tabs and
// line ends inside them ignored, schemes in any case), and srcset candidates one by one.
#include "html/url_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kx::html {
namespace {

struct Case {
  std::string url;
  std::optional<std::string> kept;  // nothing when it goes
};

void Check(const Case& c, UrlUse use, bool allow_remote) {
  CleanOptions options;
  options.allow_remote = allow_remote;
  EXPECT_EQ(AllowedUrl(c.url, use, options), c.kept)
      << "\"" << c.url << "\" use " << static_cast<int>(use) << " remote " << allow_remote;
}

TEST(UrlPolicyTest, Links) {
  const Case cases[] = {
      {"http://example.com/a?b=1", "http://example.com/a?b=1"},
      {"HTTPS://example.com/", "HTTPS://example.com/"},
      {"mailto:a@example.com", "mailto:a@example.com"},
      {"cid:part1@x", "cid:part1@x"},
      {"#top", "#top"},
      {"../doc.pdf", std::nullopt},
      {"//example.com/x", std::nullopt},
      {"", ""},
      {"  \x01 http://example.com/ \x1F ", "http://example.com/"},
      {"ht\ttp://exa\nmple.com/\r", "http://example.com/"},
      {"javascript:alert(1)", std::nullopt},
      {"JaVaScRiPt:alert(1)", std::nullopt},
      {" \x01javascript:alert(1)", std::nullopt},
      {"java\tscript:alert(1)", std::nullopt},
      {"java\nscr\ript:alert(1)", std::nullopt},
      {"vbscript:msgbox(1)", std::nullopt},
      {"data:text/html,<script>", std::nullopt},
      {"data:image/png;base64,AA", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"x-custom+1.2:thing", std::nullopt},
      // A colon after a slash, a question mark or a character no scheme has: relative,
      // which a message has nothing to resolve against.
      {"a/b:c", std::nullopt},
      {"?q=javascript:x", std::nullopt},
      {"java\xEF\xBF\xBDscript:alert(1)", std::nullopt},
  };
  for (const Case& c : cases) {
    Check(c, UrlUse::kLink, false);
    Check(c, UrlUse::kLink, true);
  }
}

TEST(UrlPolicyTest, Images) {
  const Case always[] = {
      {"cid:image001.png@01D0", "cid:image001.png@01D0"},
      {"CID:x", "CID:x"},
      {"data:image/png;base64,iVBO", "data:image/png;base64,iVBO"},
      {"DATA: Image/GIF ;base64,R0lG", "DATA: Image/GIF ;base64,R0lG"},
      {"data:image/svg+xml,<svg/>", "data:image/svg+xml,<svg/>"},
      {"data:image/,x", std::nullopt},
      {"data:image/png;base64", std::nullopt},  // no comma: no data URL
      {"data:text/html;base64,PHNjcmlwdD4=", std::nullopt},
      {"data:,x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"a.png", std::nullopt},
      {"/a.png", std::nullopt},
      {"", std::nullopt},
      {"file:///c:/a.png", std::nullopt},
  };
  for (const Case& c : always) {
    Check(c, UrlUse::kImage, false);
    Check(c, UrlUse::kImage, true);
  }
  Check({"http://x/a.png", std::nullopt}, UrlUse::kImage, false);
  Check({"https://x/a.png", std::nullopt}, UrlUse::kImage, false);
  Check({"http://x/a.png", "http://x/a.png"}, UrlUse::kImage, true);
  Check({" HTTPS://x/a.png", "HTTPS://x/a.png"}, UrlUse::kImage, true);
  Check({"//x/a.png", std::nullopt}, UrlUse::kImage, true);
}

TEST(UrlPolicyTest, FontsNeverLoadFromAfar) {
  for (const bool remote : {false, true}) {
    Check({"data:font/woff2;base64,AA", "data:font/woff2;base64,AA"}, UrlUse::kFont, remote);
    Check({"cid:font1", "cid:font1"}, UrlUse::kFont, remote);
    Check({"https://x/f.woff", std::nullopt}, UrlUse::kFont, remote);
    Check({"f.woff", std::nullopt}, UrlUse::kFont, remote);
  }
}

TEST(UrlPolicyTest, SrcsetKeepsTheAllowedCandidates) {
  CleanOptions local;
  CleanOptions remote;
  remote.allow_remote = true;
  const struct {
    std::string srcset;
    std::string local;
    std::string remote;
  } cases[] = {
      {"cid:a 1x, cid:b 2x", "cid:a 1x, cid:b 2x", "cid:a 1x, cid:b 2x"},
      {"  cid:a, cid:b  640w ,, cid:c 1.5x,cid:d", "cid:a, cid:b 640w, cid:c 1.5x, cid:d",
       "cid:a, cid:b 640w, cid:c 1.5x, cid:d"},
      // A URL ends at a blank, not at a comma.
      {"cid:a,cid:b 2x", "cid:a,cid:b 2x", "cid:a,cid:b 2x"},
      // A data URL holds commas; its end is the blank.
      {"data:image/png;base64,AA,BB 1x, http://x/b.png 2x", "data:image/png;base64,AA,BB 1x",
       "data:image/png;base64,AA,BB 1x, http://x/b.png 2x"},
      {"javascript:alert(1) 1x, cid:a 2x", "cid:a 2x", "cid:a 2x"},
      {"http://x/a.png 1x", "", "http://x/a.png 1x"},
      // Candidates with descriptors no browser takes go.
      {"cid:a 1x 2x, cid:b foo, cid:c 10q, cid:d 2.x, cid:e 3x", "cid:e 3x", "cid:e 3x"},
      {"cid:a (1x, 2x), cid:b", "cid:b", "cid:b"},
      {"", "", ""},
      {",,, ", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AllowedSrcset(c.srcset, local), c.local) << c.srcset;
    EXPECT_EQ(AllowedSrcset(c.srcset, remote), c.remote) << c.srcset;
    EXPECT_EQ(AllowedSrcset(c.local, local), c.local) << c.srcset;
    EXPECT_EQ(AllowedSrcset(c.remote, remote), c.remote) << c.srcset;
  }
}

}  // namespace
}  // namespace kx::html
