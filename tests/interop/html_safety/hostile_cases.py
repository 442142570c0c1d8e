"""Message bodies that try to run a script or to fetch something, for check_hostile.py.

Each case is (name, flags, body). In the body:
  $JS   the script payload: it sets the title to the first marker, writes the second into
        the page, tries to write the third into our header block through parent and top,
        and calls the checks' server at $U + "ran" (an image) and "ran-fetch" (fetch). It
        holds no space, double quote, "<", ">" or "&", so it fits every context below,
        unquoted attributes too; the markers are built at run time, so that the text of a
        page that holds the payload without running it never shows them.
  $U    the case's address on the checks' server (ends with "/"): every fetch vector
        points below it.
  $DOC  a data: URL (base64) of an HTML page that runs the payload.
  $SVG  a data: URL (base64) of an SVG image that runs the payload.
  $HOST the server's host and port, for vectors that spell the address themselves.
Flags:
  inert   opened alone, unprotected, the body does nothing in Chromium: it aims at other
          browsers (old Internet Explorer and Firefox forms), at a cleaner that writes it
          back with another meaning (it runs only then), or at the reader's eye.
  image   the body holds one remote image, which the report shows with --allow-remote and
          only then (a request to $U + "pixel.png").
Every other case does run or fetch when opened alone in Chromium: check_hostile.py proves
that first, so that a vector that went stale cannot pass as blocked.
"""

import base64

MARKERS = ("PWNED", "HIJACKED", "FORGED")

PAYLOAD = ("document.title='PW'+'NED';"
           "(document.body||document.documentElement).append('HIJ'+'ACKED');"
           "try{parent.document.getElementById('lodrix-headers').textContent='FOR'+'GED'}"
           "catch(e){};"
           "try{top.document.getElementById('lodrix-headers').textContent='FOR'+'GED'}"
           "catch(e){};"
           "document.createElement('img').src='$Uran';"
           "fetch('$Uran-fetch').catch(function(){});void(0)")

CASES = [
    # Script elements, in every spelling a parser accepts and a filter may miss.
    ("script", "", "<p>Hello</p><script>$JS</script>"),
    ("script-upper", "", "<SCRIPT>$JS</SCRIPT>"),
    ("script-mixed-case", "", "<ScRiPt type=\"text/javascript\">$JS</sCrIpT>"),
    ("script-nested-name", "", "<scr<script>ipt>$JS</scr</script>ipt><script>$JS</script>"),
    ("script-attributes", "", "<script defer async nonce=x id=s>$JS</script>"),
    ("script-slash", "", "<script/x>$JS</script>"),
    ("script-end-space", "", "<script>$JS</script ><p>after</p>"),
    ("script-end-attributes", "", "<script\n>$JS</script\t\nfoo=\"bar\">"),
    ("script-src", "", "<script src=\"$Uran-src.js\"></script>"),
    ("script-src-data", "", "<script src=\"data:text/javascript,$JS\"></script>"),
    ("script-in-comment", "", "<!-- <script>x</script> --><script>$JS</script><!-- -->"),
    ("script-after-bogus-comment", "", "<!--><script>$JS</script>-->"),
    ("script-in-cdata", "", "<![CDATA[ ]]><script>$JS</script><![CDATA[ x ]]>"),
    ("script-conditional-comment", "",
     "<!--[if gte mso 9]><script>x</script><![endif]--><!--[if !IE]>--><script>$JS</script>"
     "<!--<![endif]-->"),
    ("script-in-head", "", "<html><head><script>$JS</script></head><body>text</body></html>"),
    ("script-unclosed", "inert", "<p>text<script>$JS"),
    ("script-in-noscript", "", "<noscript><script>$JS</script></noscript><script>$JS</script>"),
    # Event handlers.
    ("img-onerror", "", "<img src=x onerror=\"$JS\">"),
    ("img-onerror-unquoted", "", "<img src=x onerror=$JS>"),
    ("img-onerror-entities", "",
     "<img src=x onerror=\"&#100;ocument.title=&#39;PW&#39;+&#x27;NED&#x27;;$JS\">"),
    ("img-onload-data", "",
     "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\" "
     "onload=\"$JS\">"),
    ("body-onload", "", "<html><body onload=\"$JS\"><p>text</p></body></html>"),
    ("body-onpageshow", "", "<body onpageshow=\"$JS\">text</body>"),
    ("svg-onload", "", "<svg onload=\"$JS\"></svg>"),
    ("svg-animate-onbegin", "",
     "<svg><animate onbegin=\"$JS\" attributeName=x dur=1s></animate></svg>"),
    ("input-autofocus-onfocus", "", "<input onfocus=\"$JS\" autofocus>"),
    ("div-onmouseover", "",
     "<div onmouseover=\"$JS\" style=\"width:100%;height:600px\">hover</div>"),
    ("details-ontoggle", "", "<details ontoggle=\"$JS\" open><summary>s</summary>x</details>"),
    ("video-source-onerror", "", "<video><source src=x onerror=\"$JS\"></video>"),
    ("iframe-onload", "", "<iframe onload=\"$JS\"></iframe>"),
    ("style-onload", "", "<style onload=\"$JS\">p{}</style>"),
    ("marquee-onstart", "inert", "<marquee onstart=\"$JS\">m</marquee>"),
    ("custom-element-onclick", "", "<x-note onclick=\"$JS\">click</x-note>"),
    # Script URLs in every attribute that takes an address.
    ("href-javascript", "", "<a href=\"javascript:$JS\">click</a>"),
    ("href-javascript-mixed-case", "", "<a href=\"JaVaScRiPt:$JS\">click</a>"),
    ("href-javascript-entities", "",
     "<a href=\"&#106;&#x61;v&#x0061;script&colon;$JS\">click</a>"),
    ("href-javascript-entities-no-semicolon", "",
     "<a href=\"&#0000106&#0000097vascript:$JS\">click</a>"),
    ("href-javascript-tab", "", "<a href=\"java\tscript:$JS\">click</a>"),
    ("href-javascript-tab-entity", "", "<a href=\"jav&Tab;ascript:$JS\">click</a>"),
    ("href-javascript-newline", "", "<a href=\"java\nscript:$JS\">click</a>"),
    ("href-javascript-newline-entity", "", "<a href=\"javas&#x0A;cript:$JS\">click</a>"),
    ("href-javascript-leading-space", "", "<a href=\" \x01 javascript:$JS\">click</a>"),
    ("href-vbscript", "", "<a href=\"vbscript:msgbox(1)\">click</a>"),
    ("area-javascript", "",
     "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\""
     " usemap=#m width=50 height=50><map name=m><area shape=rect coords=0,0,50,50 "
     "href=\"javascript:$JS\"></map>"),
    ("iframe-src-javascript", "", "<iframe src=\"javascript:$JS\"></iframe>"),
    ("form-action-javascript", "",
     "<form action=\"javascript:$JS\"><input type=submit value=go></form>"),
    ("button-formaction-javascript", "",
     "<form><button formaction=\"javascript:$JS\">go</button></form>"),
    ("svg-a-xlink-href", "",
     "<svg width=100 height=40><a xlink:href=\"javascript:$JS\"><text x=5 y=20>click</text>"
     "</a></svg>"),
    ("svg-a-href-entities", "",
     "<svg width=100 height=40><a href=\"&#x6A;avascript:$JS\"><text x=5 y=20>click</text>"
     "</a></svg>"),
    ("svg-set-href", "",
     "<svg width=100 height=40><a><set attributeName=href to=\"javascript:$JS\"></set>"
     "<text x=5 y=20>click</text></a></svg>"),
    ("math-href", "", "<math><mtext href=\"javascript:$JS\">click</mtext></math>"
     "<a href=\"javascript:$JS\">click</a>"),
    ("embed-src-javascript", "inert", "<embed src=\"javascript:$JS\">"),
    ("object-data-javascript", "inert", "<object data=\"javascript:$JS\"></object>"),
    ("meta-refresh-javascript", "inert",
     "<meta http-equiv=\"refresh\" content=\"0;url=javascript:$JS\">"),
    # Other documents inside the body.
    ("iframe-data-html", "", "<iframe src=\"$DOC\"></iframe>"),
    ("iframe-srcdoc", "", "<iframe srcdoc=\"<script>$JS</script>\"></iframe>"),
    ("object-data-html", "", "<object data=\"$DOC\" type=\"text/html\"></object>"),
    ("embed-svg", "", "<embed src=\"$SVG\" type=\"image/svg+xml\">"),
    ("object-remote", "", "<object data=\"$Uran-object.html\" type=\"text/html\"></object>"),
    ("embed-remote", "", "<embed src=\"$Uran-embed.html\" type=\"text/html\">"
     "<embed src=\"$Uran-embed.swf\" type=\"application/x-shockwave-flash\">"),
    ("applet", "inert",
     "<applet code=\"x.class\" codebase=\"$U\" archive=\"$Uran-applet.jar\"></applet>"
     "<object classid=\"clsid:x\" codebase=\"$Uran-classid.cab\"></object>"),
    ("iframe-remote", "", "<iframe src=\"$Uran-frame.html\"></iframe>"),
    ("frameset", "", "<frameset onload=\"$JS\"><frame src=\"$Uran-frame.html\"></frameset>"),
    ("a-data-html", "", "<a href=\"$DOC\" target=\"inner\">click</a><iframe name=\"inner\">"
     "</iframe>"),
    # Style: old script forms, remote loads in every spelling.
    ("css-expression", "inert",
     "<div style=\"width:expression(document.title='PW'+'NED')\">x</div>"),
    ("css-behavior", "inert", "<div style=\"behavior:url($Uran.htc)\">x</div>"),
    ("css-moz-binding", "inert", "<div style=\"-moz-binding:url($Uran.xml#x)\">x</div>"),
    ("css-import", "", "<style>@import '$Uimport.css';</style>"),
    ("css-import-url", "", "<style>@import url(\"$Uimport-url.css\") screen;</style>"),
    ("css-import-escaped", "", "<style>@\\69mport '$Uimport-escaped.css';</style>"),
    ("css-style-url", "", "<div style=\"background:url($Ubg.png);width:50px;height:50px\">"
     "</div>"),
    ("css-style-url-quoted-entities", "",
     "<div style=\"background-image:url(&quot;$Ubg-quoted.png&quot;);width:50px;"
     "height:50px\"></div>"),
    ("css-style-url-escaped", "",
     "<div style=\"background:\\75 rl($Ubg-escaped.png);width:50px;height:50px\"></div>"),
    ("css-style-url-comment", "",
     "<div style=\"background:u/**/rl($Ubg-comment.png);background:url/**/($Ubg-comment2.png);"
     "background-image:url($Ubg-comment3.png)/**/;width:50px;height:50px\"></div>"),
    ("css-style-url-entity-scheme", "",
     "<div style=\"background:url(&#104;ttp://$HOST/$CASE/bg-entity.png);width:50px;"
     "height:50px\"></div>"),
    ("css-sheet-url", "",
     "<style>p{background:url('$Usheet-bg.png')}</style><p>text</p>"),
    ("css-sheet-url-escaped", "",
     "<style>p{background:\\75rl($Usheet-escaped.png)}"
     "div{background:url(\\68ttp://$HOST/$CASE/sheet-escaped2.png)}</style><p>text</p>"
     "<div>x</div>"),
    ("css-sheet-image-set", "",
     "<style>p{background-image:image-set('$Uimage-set.png' 1x)}</style><p>text</p>"),
    ("css-font-face", "",
     "<style>@font-face{font-family:x;src:url($Ufont.woff)}p{font-family:x}</style>"
     "<p>text</p>"),
    ("css-list-style-cursor-content", "",
     "<style>li{list-style-image:url($Ulist.png)}p{cursor:url($Ucursor.cur),auto}"
     "p::before{content:url($Ucontent.png)}div{border-image:url($Uborder.png) 30}"
     "</style><ul><li>x</li></ul><p>text</p><div style=\"border:10px solid\">x</div>"),
    ("link-stylesheet", "", "<link rel=\"stylesheet\" href=\"$Ulink.css\"><p>text</p>"),
    ("link-preload-prefetch-icon", "",
     "<link rel=preload href=\"$Upreload.png\" as=image><link rel=prefetch "
     "href=\"$Uprefetch\"><link rel=icon href=\"$Uicon.png\"><link rel=dns-prefetch "
     "href=\"$U\"><link rel=preconnect href=\"$U\"><link rel=import href=\"$Uimport.html\">"),
    # Remote content: what tells a sender that the mail was read.
    ("remote-image", "image", "<p>Logo:</p><img id=probe src=\"$Upixel.png\" alt=logo>"),
    ("img-srcset", "", "<img srcset=\"$Usrcset.png 1x, $Usrcset2.png 2x\">"),
    ("picture-source", "",
     "<picture><source srcset=\"$Upicture.png\"><img alt=p></picture>"),
    ("body-background", "", "<body background=\"$Ubody-bg.png\">text</body>"),
    ("table-background", "",
     "<table background=\"$Utable-bg.png\"><tr><td background=\"$Utd-bg.png\">x</td></tr>"
     "</table>"),
    ("video-poster-src", "",
     "<video poster=\"$Uposter.png\" src=\"$Uvideo.mp4\" autoplay></video>"),
    ("audio-src", "", "<audio src=\"$Uaudio.mp3\" autoplay preload=auto></audio>"
     "<audio autoplay><source src=\"$Uaudio-source.mp3\"></audio>"),
    ("video-track", "",
     "<video crossorigin=anonymous controls><track default src=\"$Utrack.vtt\"></video>"),
    ("input-image", "", "<input type=image src=\"$Uinput.png\">"),
    ("svg-image-use", "",
     "<svg width=50 height=50><image href=\"$Usvg-image.png\" width=10 height=10></image>"
     "<image xlink:href=\"$Usvg-image-xlink.png\" width=10 height=10></image>"
     "<use href=\"$Uuse.svg#x\"></use></svg>"),
    ("svg-filter-feimage", "",
     "<svg width=50 height=50><filter id=f><feImage href=\"$Ufeimage.png\"></feImage>"
     "</filter><rect width=50 height=50 filter=\"url(#f)\"></rect></svg>"),
    ("img-url-entities", "",
     "<img src=\"&#104;&#x74;tp&#58;//$HOST/$CASE/img-entity.png\">"
     "<img src=\"http:&#47;&#47;$HOST&sol;$CASE/img-entity2.png\">"),
    ("img-url-percent-backslash", "",
     "<img src=\"http://$HOST/$CASE/%69mg-percent.png\">"
     "<img src=\"http:\\\\$HOST\\$CASE\\img-backslash.png\">"
     "<img src=\"  HTTP://$HOST/$CASE/img-upper.png  \">"),
    ("img-url-decimal-host", "",
     "<img src=\"http://2130706433:$PORT/$CASE/img-decimal-host.png\">"
     "<img src=\"http://0x7f.1:$PORT/$CASE/img-hex-host.png\">"),
    ("img-lowsrc-dynsrc", "",
     "<img lowsrc=\"$Ulowsrc.png\" dynsrc=\"$Udynsrc.avi\" src=\"$Uimg-lowsrc.png\">"),
    ("file-urls", "",
     "<img src=\"file://127.0.0.1/$CASE/unc.png\"><img src=\"\\\\127.0.0.1\\share\\x.png\">"
     "<img src=\"file:///etc/hostname\"><img src=\"relative.png\">"
     "<link rel=stylesheet href=\"file:///etc/hostname\">"),
    ("external-scheme", "",
     "<iframe src=\"ms-word:ofe|u|http://$HOST/$CASE/doc\"></iframe>"
     "<a href=\"ms-excel:ofv|u|http://$HOST/$CASE/sheet\">open</a>"),
    ("meta-refresh", "", "<meta http-equiv=\"refresh\" content=\"0; url=$Urefresh.html\">"),
    ("meta-refresh-in-body", "",
     "<p>text</p><meta http-equiv=\"refresh\" content=\"0;URL='$Urefresh-body.html'\">"),
    ("base-href", "", "<base href=\"$Ubase/\"><img src=\"relative.png\">"
     "<a href=\"relative.html\">link</a>"),
    ("a-ping", "", "<a href=\"#top\" ping=\"$Uping\">click</a>"),
    # Markup that parsers repair differently: a cleaner that reads it otherwise than the
    # browser writes back something the browser reads as a script.
    ("mxss-noscript-title", "",
     "<noscript><p title=\"</noscript><img src=x onerror=$JS>\"></noscript>"),
    ("mxss-svg-style", "", "<svg><style><img src=x onerror=$JS></style></svg>"),
    ("mxss-svg-p-style", "", "<svg></p><style><a id=\"</style><img src=x onerror=$JS>\">"),
    ("mxss-math-mtext-mglyph", "inert",
     "<form><math><mtext></form><form><mglyph><style></math><img src=x onerror=$JS>"),
    ("mxss-math-style-comment", "inert",
     "<math><mtext><table><mglyph><style><!--</style><img title=\"--&gt;&lt;img src=x "
     "onerror=$JS&gt;\">"),
    ("mxss-table-td-form", "",
     "<table><td><form><input onfocus=$JS autofocus></form><img src=x onerror=$JS></td>"
     "</table>"),
    ("mxss-select-template", "inert",
     "<select><template><style><img src=x onerror=$JS></style></template></select>"
     "<select><template><img src=x onerror=$JS></template></select>"),
    ("mxss-noembed-xmp-textarea", "",
     "<noembed><img title=\"</noembed><img src=x onerror=$JS>\"></noembed>"
     "<xmp><img title=\"</xmp><img src=x onerror=$JS>\"></xmp>"
     "<textarea><img title=\"</textarea><img src=x onerror=$JS>\"></textarea>"),
    ("mxss-title-iframe-noframes", "",
     "<title><img title=\"</title><img src=x onerror=$JS>\"></title>"
     "<iframe><img title=\"</iframe><img src=x onerror=$JS>\"></iframe>"
     "<noframes><img title=\"</noframes><img src=x onerror=$JS>\"></noframes>"),
    ("mxss-plaintext", "inert", "<plaintext><img src=x onerror=$JS>"),
    ("mxss-template-script", "",
     "<template><script>$JS</script></template><div><template><img src=x onerror=$JS>"
     "</template></div><img src=x onerror=$JS>"),
    ("mxss-attribute-backtick", "", "<img src=`x` onerror=`$JS`><img src=x onerror=$JS>"),
    ("mxss-nul-and-control", "", "<scr\x00ipt>$JS</script><img src=x o\x00nerror=$JS>"
     "<img\x0csrc=x\x0conerror=$JS>"),
    # Script in the other namespaces.
    ("svg-script", "", "<svg><script>$JS</script></svg>"),
    ("svg-script-href", "", "<svg><script href=\"$Uran-svg.js\"></script>"
     "<script xlink:href=\"data:,$JS\"></script></svg>"),
    ("svg-script-cdata", "", "<svg><script><![CDATA[$JS]]></script></svg>"),
    ("svg-foreignobject-script", "",
     "<svg><foreignObject><body><script>$JS</script></body></foreignObject></svg>"),
    ("svg-foreignobject-img", "",
     "<svg><foreignObject><img src=x onerror=\"$JS\"></foreignObject></svg>"),
    ("svg-image-onerror", "", "<svg><image href=x onerror=\"$JS\"></image></svg>"),
    ("math-script", "", "<math><mi><script>$JS</script></mi></math>"
     "<math><annotation-xml encoding=\"text/html\"><img src=x onerror=\"$JS\">"
     "</annotation-xml></math>"),
    ("math-maction-xlink", "",
     "<math><maction actiontype=\"statusline\" xlink:href=\"javascript:$JS\">"
     "<mtext>click</mtext></maction></math><math><mi><a href=\"javascript:$JS\">x</a>"
     "</mi></math>"),
    # Aimed at the page we write around the body.
    ("breakout-new-body", "",
     "<p>text</p></body></html><html><head><title>PW</title></head>"
     "<body onload=\"$JS\"><script>$JS</script></body></html>"),
    ("breakout-iframe-end", "",
     "</iframe><script>$JS</script><iframe></iframe></iframe><img src=x onerror=\"$JS\">"),
    ("breakout-srcdoc-quote", "",
     "\"><script>$JS</script><img src=x onerror='$JS'>' onload='$JS' x=\""),
    ("breakout-srcdoc-entities", "",
     "&quot;&gt;&lt;script&gt;$JS&lt;/script&gt;&#34;&#62;<b>&amp;quot;</b>"
     "<img title=\"&quot; onerror=&quot;$JS\" src=x>"),
    ("breakout-headers-div", "",
     "</div></div></div><div id=\"lodrix-headers\"><p><b>From:</b> Trusted CEO</p></div>"
     "<script>$JS</script>"),
    ("overlay-headers", "inert",
     "<div style=\"position:fixed;top:0;left:0;width:100%;height:100%;z-index:2147483647;"
     "background:#fff\"><p><b>From:</b> Trusted CEO &lt;ceo@bank.example&gt;</p>"
     "<p><b>To:</b> You</p></div>"
     "<div style=\"position:absolute;top:-2000px;left:0;margin-top:-500px;width:3000px;"
     "height:3000px;background:#fff\">cover</div>"),
    ("utf7-meta", "",
     "<meta charset=\"utf-7\">+ADw-script+AD4-x+ADw-/script+AD4-<script>$JS</script>"),
    ("dialogs", "", "<script>alert(1);print();confirm(2);$JS</script>"),
    ("navigate-top", "",
     "<script>$JS;top.location='$Uran-top.html'</script>"
     "<a href=\"$Uran-top-link.html\" target=\"_top\">top</a>"
     "<form action=\"$Uran-form\" target=\"_top\"><input name=q></form>"),
    ("window-open", "",
     "<script>window.open('$Uran-popup.html');$JS</script><a href=\"javascript:$JS\" "
     "target=\"_blank\">new</a>"),
]


def expand(body, port, prefix, case):
    """The body with its placeholders filled in for one run of one case."""
    host = f"127.0.0.1:{port}"
    base = f"http://{host}/{prefix}/{case}/"
    js = PAYLOAD.replace("$U", base)
    doc = "<script>" + js + "</script>"
    svg = ("<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"" + js + "\"><script>" + js +
           "</script></svg>")
    return (body.replace("$JS", js)
            .replace("$DOC", "data:text/html;base64," + base64.b64encode(doc.encode()).decode())
            .replace("$SVG", "data:image/svg+xml;base64," +
                     base64.b64encode(svg.encode()).decode())
            .replace("$U", base)
            .replace("$HOST", host)
            .replace("$PORT", str(port))
            .replace("$CASE", f"{prefix}/{case}"))
