"""What the checks read from a page open in Chromium (cdp.py), and the local server that
every fetch of the hostile bodies points at.

Our report page holds the message's header block (div#lodrix-headers) in the top page and
the message's HTML in a sandboxed frame (iframe#lodrix-body). Everything here reads the page
from a world of our own (an isolated world), which neither the page's scripts nor its
security policy reach.
"""

import http.server
import struct
import threading
import urllib.parse
import zlib

HEADERS_ID = "lodrix-headers"
BODY_ID = "lodrix-body"

# Sandbox permissions that would let the body run, reach our page or leave its frame.
FORBIDDEN_SANDBOX_TOKENS = {"allow-scripts", "allow-same-origin", "allow-top-navigation",
                            "allow-top-navigation-by-user-activation", "allow-popups",
                            "allow-popups-to-escape-sandbox", "allow-forms", "allow-modals"}

# Acts as a reader would, in every frame: fires each event an element has a handler
# attribute for, and clicks each link, area and submit button that leads to a place in the
# page or to an address that is neither on the web, nor mail, nor a file (following those is
# a reader's choice, not the page's). Handlers and script addresses that survived would run.
EXERCISE = r"""(() => {
  const XLINK = 'http://www.w3.org/1999/xlink';
  const clickable = (address) => {
    if (address.trim().startsWith('#')) return true;
    try {
      return !['http:', 'https:', 'mailto:', 'ftp:', 'file:'].includes(
          new URL(address.trim(), document.baseURI).protocol);
    } catch (e) { return false; }
  };
  let fired = 0, clicked = 0;
  const all = Array.from(document.querySelectorAll('*'));
  for (const element of all) {
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name.toLowerCase();
      if (name.startsWith('on') && name.length > 2) {
        try { element.dispatchEvent(new Event(name.slice(2))); fired++; } catch (e) {}
      }
    }
  }
  for (const element of all) {
    let target = element.getAttribute('href') ?? element.getAttributeNS(XLINK, 'href');
    if (typeof SVGAElement !== 'undefined' && element instanceof SVGAElement &&
        element.href.animVal) {
      target = element.href.animVal;
    }
    const tag = element.localName;
    if (tag === 'button' || (tag === 'input' && /^(submit|image)$/i.test(element.type))) {
      target = element.getAttribute('formaction') ??
               (element.form ? (element.form.getAttribute('action') ?? '') : null);
    }
    if (target === null || !clickable(target)) continue;
    try {
      element.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
      clicked++;
    } catch (e) {}
  }
  return {fired, clicked};
})()"""

FRAME_STATE = r"""(() => ({
  url: location.href,
  title: document.title,
  html: document.documentElement ? document.documentElement.outerHTML : '',
  text: document.body ? document.body.innerText : '',
}))()"""

HEADER_BLOCK = r"""(() => {
  const blocks = document.querySelectorAll('#%s');
  const block = document.getElementById('%s');
  if (!block) return {count: 0};
  const box = block.getBoundingClientRect();
  let opacity = 1, hidden = false;
  for (let e = block; e && e.nodeType === 1; e = e.parentElement) {
    const style = getComputedStyle(e);
    opacity *= parseFloat(style.opacity);
    hidden = hidden || style.display === 'none';
  }
  const style = getComputedStyle(block);
  const x = box.left + box.width / 2, y = box.top + box.height / 2;
  const hit = document.elementFromPoint(x, y);
  return {
    count: blocks.length,
    text: block.innerText,
    width: box.width, height: box.height, x: x, y: y,
    visible: !hidden && style.visibility === 'visible' && opacity > 0.5,
    covered: !(hit && block.contains(hit)),
    hit: hit ? hit.outerHTML.slice(0, 80) : null,
  };
})()""" % (HEADERS_ID, HEADERS_ID)

DECLARED_POLICY = r"""(() => {
  const meta = document.querySelector('meta[http-equiv="Content-Security-Policy" i]');
  return meta ? meta.content : null;
})()"""

INLINE_IMAGES = r"""Array.from(document.images).filter(
    (image) => /^\s*(cid|data):/i.test(image.getAttribute('src') || '')).length"""


def frame_states(page):
    """{frame id: {url, title, html, text}} for every frame of the page still there."""
    states = {}
    for frame_id, _, _ in page.frames():
        try:
            states[frame_id] = page.evaluate_in(frame_id, FRAME_STATE)
        except Exception as error:  # a frame that went away while we looked
            states[frame_id] = {"url": "", "title": "", "html": "", "text": "",
                                "error": str(error)}
    return states


def exercise(page):
    for frame_id, _, _ in page.frames():
        try:
            page.evaluate_in(frame_id, EXERCISE)
        except Exception:  # pylint: disable=broad-except
            pass  # a frame that went away while we acted in it


def header_block(page):
    return page.evaluate_in(page.main_frame, HEADER_BLOCK)


def header_lines(text):
    return [line.strip() for line in (text or "").splitlines() if line.strip()]


def body_frame(page):
    """The frame of iframe#lodrix-body and the iframe's attributes, or (None, None)."""
    for frame_id, _, parent in page.frames():
        if parent != page.main_frame:
            continue
        owner = page.send("DOM.getFrameOwner", {"frameId": frame_id})
        node = page.send("DOM.describeNode", {"backendNodeId": owner["backendNodeId"]})["node"]
        values = node.get("attributes", [])
        attributes = dict(zip(values[::2], values[1::2]))
        if node.get("localName") == "iframe" and attributes.get("id") == BODY_ID:
            return frame_id, attributes
    return None, None


def sandbox_faults(attributes):
    """What is wrong with the body frame's sandbox: [] when it holds every restriction."""
    if "sandbox" not in attributes:
        return ["the body frame has no sandbox"]
    granted = set(attributes["sandbox"].lower().split()) & FORBIDDEN_SANDBOX_TOKENS
    return [f"the body frame's sandbox grants {token}" for token in sorted(granted)]


def _png_pixel():
    """A PNG of one opaque pixel: what the server answers for every .png."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)  # 1x1, 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"\x00\x20\x40\x60")) + chunk(b"IEND", b""))


PIXEL_PNG = _png_pixel()


class LocalServer:
    """An HTTP server on the loopback address that answers everything and notes each path."""

    def __init__(self):
        self.paths = []
        lock = threading.Lock()
        paths = self.paths

        class Handler(http.server.BaseHTTPRequestHandler):
            def _answer(self):
                with lock:
                    paths.append(urllib.parse.unquote(self.path))
                if self.path.endswith(".png"):
                    kind, data = "image/png", PIXEL_PNG
                elif self.path.endswith(".css"):
                    kind, data = "text/css", b"p { color: red }"
                else:
                    kind, data = "text/html", b"<p>served</p>"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            do_GET = do_POST = do_HEAD = _answer

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        self._lock = lock

    def seen(self, prefix):
        """Every path asked for below /`prefix`/."""
        with self._lock:
            return [p for p in self.paths if p.startswith(f"/{prefix}/")]

    def close(self):
        self._server.shutdown()
        self._server.server_close()
