"""A small driver of headless Chromium through the DevTools protocol, Python's standard
library only, for the checks that open our HTML in a real browser.

The browser runs with --remote-debugging-pipe: protocol messages are JSON, each ended by a
NUL byte, written to the browser's fd 3 and read from its fd 4. One browser serves a whole
run. Pages are shown in tabs (targets, each in a window of its own) attached in flat mode,
so that one pipe carries every session; a few tabs, one for each worker thread, show one
page after another, with an empty page between two (opening a tab costs as much as showing
a few pages). Sub-frames the browser puts in other processes are attached too, so that
every request of a page is seen and every frame can be read.

    with Browser() as browser:
        tabs = Tabs(browser)
        page = tabs.show(path.as_uri())  # loaded and settled
        page.evaluate("document.title")
        page.frames()          # every frame, each readable through page.evaluate_in()
        page.requests          # every request the page and its frames made
        tabs.close()

Every wait has a timeout; a browser that stops answering raises ProtocolError.
"""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

CHROMIUM = "/usr/bin/chromium"
FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-extensions", "--mute-audio", "--hide-scrollbars",
    # A sandboxed frame stays in its page's process. In a process of its own it would load
    # before the protocol can watch it (its requests would go unseen); its rules, the
    # sandbox and the page's security policy, are the same either way.
    "--disable-features=IsolateSandboxedIframes",
    # No name resolves, and the checks' own server answers on the loopback address: nothing
    # leaves the machine, and remote loads fail at once instead of being waited for.
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
]
COMMAND_TIMEOUT = 30
LOAD_TIMEOUT = 30
# After the load event: time for timers, meta refresh and late loads to show themselves; and
# while requests keep coming, until none came for that long (but no longer than SETTLE_MOST).
SETTLE_SECONDS = 0.3
SETTLE_MOST = 3
WINDOW = (1024, 768)

# What a page may load without reaching anything outside itself. Any other load counts: web
# addresses, other files (file://host/ is a network share on some systems) and schemes
# handed to other programs.
OWN_SCHEMES = ("about:", "data:", "blob:", "cid:")


class ProtocolError(Exception):
    pass


class _Reply:
    def __init__(self):
        self.done = threading.Event()
        self.message = None


class Browser:
    """One headless Chromium, spoken to over the pipe."""

    def __init__(self, chromium=CHROMIUM, extra_flags=()):
        self._profile = tempfile.mkdtemp(prefix="lodrix-cdp-")
        # The browser's ends of the pipes go to its fds 3 and 4; they are first moved above
        # the low numbers so that placing one cannot overwrite the other.
        to_browser_read, self._to_browser = os.pipe()
        from_browser, from_browser_write = os.pipe()
        child_in = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD_CLOEXEC, 10)
        child_out = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_browser_read)
        os.close(from_browser_write)

        def place_pipes():  # in the child, before exec: dup2 leaves fds 3 and 4 inheritable
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        # pass_fds keeps fds by their numbers and cannot renumber them; the pipe ends are
        # placed by dup2 instead, and every other fd of ours is close-on-exec already.
        self._process = subprocess.Popen(
            [chromium, *FLAGS, *extra_flags, "--remote-debugging-pipe",
             f"--user-data-dir={self._profile}", f"--window-size={WINDOW[0]},{WINDOW[1]}",
             "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            close_fds=False, preexec_fn=place_pipes)
        os.close(child_in)
        os.close(child_out)
        self._from_browser = from_browser
        self._lock = threading.Lock()
        self._next_id = 0
        self._replies = {}
        self._listeners = {}  # session id (None: the browser) -> function(method, params)
        self._closed = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.send("Target.setDiscoverTargets", {"discover": False})  # answers: it started

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._closed:
            return
        self._closed = True
        try:
            self.send("Browser.close", timeout=5)
        except (ProtocolError, OSError):
            pass
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self._profile, ignore_errors=True)

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                break
            pending += chunk
            *messages, pending = pending.split(b"\0")
            for raw in messages:
                self._dispatch(json.loads(raw))
        with self._lock:  # the browser went away: nobody waits for an answer in vain
            for reply in self._replies.values():
                reply.done.set()

    def _dispatch(self, message):
        if "id" in message:
            with self._lock:
                reply = self._replies.pop(message["id"], None)
            if reply:
                reply.message = message
                reply.done.set()
            return
        listener = self._listeners.get(message.get("sessionId"))
        if listener:
            listener(message["method"], message.get("params", {}))

    def send(self, method, params=None, session=None, timeout=COMMAND_TIMEOUT):
        """Sends one command and returns its result; raises ProtocolError on an error."""
        return self.send_all([(method, params, session)], timeout)[0]

    def send_all(self, commands, timeout=COMMAND_TIMEOUT):
        """Sends (method, params, session) commands at once, then waits for every answer:
        the results in order. The browser works on them together."""
        sent = []
        with self._lock:
            for method, params, session in commands:
                self._next_id += 1
                message = {"id": self._next_id, "method": method, "params": params or {}}
                if session:
                    message["sessionId"] = session
                reply = _Reply()
                self._replies[self._next_id] = reply
                sent.append((self._next_id, method, reply))
                data = json.dumps(message).encode() + b"\0"
                while data:
                    data = data[os.write(self._to_browser, data):]
        end = time.monotonic() + timeout
        results = []
        for number, method, reply in sent:
            if not reply.done.wait(max(0, end - time.monotonic())):
                with self._lock:
                    for later, _, _ in sent:
                        self._replies.pop(later, None)
                raise ProtocolError(f"{method}: no answer within {timeout} s")
            if reply.message is None:
                raise ProtocolError(f"{method}: the browser went away")
            if "error" in reply.message:
                raise ProtocolError(f"{method}: {reply.message['error'].get('message')}")
            results.append(reply.message.get("result", {}))
        return results

    def listen(self, session, listener):
        self._listeners[session] = listener

    def forget(self, session):
        self._listeners.pop(session, None)


class Request:
    def __init__(self, url, kind, frame):
        self.url = url
        self.kind = kind  # the browser's resource type: Document, Image, Stylesheet, ...
        self.frame = frame
        self.blocked = None  # why the browser itself stopped it (csp, mixed-content, ...)
        self.failed = None  # the network error text, when it failed

    def leaves(self, page_url):
        """True unless the browser refused the request before sending it, or it loads the
        page itself (`page_url`) or something of OWN_SCHEMES."""
        return (self.blocked is None and not self.url.lower().startswith(OWN_SCHEMES) and
                self.url.split("#")[0] != page_url.split("#")[0])

    def __repr__(self):
        state = f" blocked:{self.blocked}" if self.blocked else (
            f" failed:{self.failed}" if self.failed else "")
        return f"{self.kind} {self.url}{state}"


class Page:
    """One tab: its top frame, the frames in other processes, and every request of them.
    Options: `scripts` False turns the page's scripts off, `block_network` refuses every web
    request, `bypass_csp` has the browser ignore the page's Content-Security-Policy."""

    def __init__(self, browser, scripts=True, block_network=False, bypass_csp=False):
        self.browser = browser
        self.requests = []
        self.dialogs = []  # alert(), confirm(), print() ...: a script ran
        self._requests_by_id = {}
        self._sessions = set()  # the page's own and those of its frames in other processes
        self._frame_session = {}  # frame id -> the session that can read it
        self._loaded = threading.Event()
        self._last_request = time.monotonic()
        self._stopped = threading.Condition()
        self._stops = {}  # frame id -> how often it stopped loading
        self._scripts = scripts
        self._block_network = block_network
        self._bypass_csp = bypass_csp
        # A window of its own: a tab behind another one would put off loading its media.
        self.target = browser.send("Target.createTarget",
                                   {"url": "about:blank", "newWindow": True})["targetId"]
        self.session = browser.send("Target.attachToTarget",
                                    {"targetId": self.target, "flatten": True})["sessionId"]
        self._prepare(self.session)
        self.main_frame = self.send("Page.getFrameTree")["frameTree"]["frame"]["id"]
        self.url = "about:blank"
        self._used = False

    def send(self, method, params=None, session=None, timeout=COMMAND_TIMEOUT):
        return self.browser.send(method, params, session or self.session, timeout)

    def _prepare(self, session):
        """What every session of the page gets: events, and the page's rules."""
        self._sessions.add(session)
        self.browser.listen(session, lambda m, p: self._event(session, m, p))
        commands = [("Page.enable", None), ("Network.enable", None)]
        if self._block_network:
            commands.append(("Network.setBlockedURLs",
                             {"urls": ["http://*", "https://*", "ws://*", "wss://*", "ftp://*"]}))
        if not self._scripts:
            commands.append(("Emulation.setScriptExecutionDisabled", {"value": True}))
        if self._bypass_csp:
            commands.append(("Page.setBypassCSP", {"enabled": True}))
        commands.append(("Target.setAutoAttach",
                         {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True}))
        self.browser.send_all([(method, params, session) for method, params in commands])

    def _event(self, session, method, params):
        if method == "Network.requestWillBeSent":
            request = Request(params["request"]["url"], params.get("type"),
                              params.get("frameId"))
            self.requests.append(request)
            self._last_request = time.monotonic()
            self._requests_by_id[(session, params["requestId"])] = request
        elif method == "Network.loadingFailed":
            request = self._requests_by_id.get((session, params["requestId"]))
            if request:
                request.blocked = params.get("blockedReason")
                request.failed = params.get("errorText")
        elif method == "Page.loadEventFired" and session == self.session:
            self._loaded.set()
        elif method == "Page.frameStoppedLoading":
            with self._stopped:
                self._stops[params["frameId"]] = self._stops.get(params["frameId"], 0) + 1
                self._stopped.notify_all()
        elif method == "Page.javascriptDialogOpening":
            self.dialogs.append(params.get("message"))
            # Leaving a page that asks whether to leave: yes; every other dialog: no.
            threading.Thread(target=self._dismiss,
                             args=(session, params.get("type") == "beforeunload"),
                             daemon=True).start()
        elif method == "Target.attachedToTarget":
            # A frame in another process: it waits until told to run, which it is once it
            # reports its requests like the rest of the page.
            child = params["sessionId"]
            threading.Thread(target=self._attach_child, args=(child, params["targetInfo"]),
                             daemon=True).start()

    def _dismiss(self, session, accept):
        try:
            self.send("Page.handleJavaScriptDialog", {"accept": accept}, session=session)
        except ProtocolError:
            pass

    def _attach_child(self, session, info):
        try:
            if info.get("type") == "iframe":
                self._frame_session[info["targetId"]] = session
                self._prepare(session)
            self.send("Runtime.runIfWaitingForDebugger", session=session)
        except ProtocolError:
            pass

    def navigate(self, url, timeout=LOAD_TIMEOUT, settle=SETTLE_SECONDS):
        """Shows `url`: loaded, then settled. A tab that showed a page before first goes to
        an empty one, so that nothing of the old page is counted for the new one."""
        if self._used:
            self._load("about:blank", timeout)
            self.close_opened()
        self._used = True
        self.url = url
        self.requests = []
        self.dialogs = []
        self._requests_by_id = {}
        for session in self._frame_session.values():  # frames of the pages gone
            self.browser.forget(session)
            self._sessions.discard(session)
        self._frame_session = {}
        self._load(url, timeout)
        self.settle(settle)

    def _load(self, url, timeout):
        self._loaded.clear()
        result = self.send("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise ProtocolError(f"cannot open {url}: {result['errorText']}")
        if not self._loaded.wait(timeout):
            raise ProtocolError(f"{url}: not loaded within {timeout} s")
        self.main_frame = result.get("frameId", self.main_frame)

    def outside_requests(self):
        """The requests of the page and its frames that left it (Request.leaves)."""
        return [r for r in self.requests if r.leaves(self.url)]

    def settle(self, seconds=SETTLE_SECONDS):
        """Waits `seconds`, and on while the page made a request in the last `seconds`."""
        if seconds <= 0:
            return
        end = time.monotonic() + SETTLE_MOST
        time.sleep(seconds)
        while time.monotonic() < end and time.monotonic() - self._last_request < seconds:
            time.sleep(0.05)

    def stops(self, frame_id):
        with self._stopped:
            return self._stops.get(frame_id, 0)

    def wait_stopped(self, frame_id, after, timeout=LOAD_TIMEOUT, settle=SETTLE_SECONDS):
        """Waits until the frame has stopped loading more than `after` times, then settles."""
        with self._stopped:
            if not self._stopped.wait_for(lambda: self._stops.get(frame_id, 0) > after,
                                          timeout):
                raise ProtocolError(f"frame {frame_id}: not loaded within {timeout} s")
        self.settle(settle)

    def evaluate(self, expression, session=None, context=None):
        """The value of `expression` in the top frame (or a given context). Evaluation through
        the protocol is not bound by the page's script switch or its security policy."""
        params = {"expression": expression, "returnByValue": True, "awaitPromise": True}
        if context is not None:
            params["contextId"] = context
        result = self.send("Runtime.evaluate", params, session=session)
        if "exceptionDetails" in result:
            raise ProtocolError(f"evaluation failed: {result['exceptionDetails'].get('text')} "
                                f"{result['exceptionDetails'].get('exception', {})}")
        return result["result"].get("value")

    def frames(self):
        """Every frame of the page, top first, as (frame id, url, parent id)."""
        found = []

        def walk(tree, session):
            frame = tree["frame"]
            if frame["id"] not in {f[0] for f in found}:
                found.append((frame["id"], frame.get("url", ""), frame.get("parentId")))
            for child in tree.get("childFrames", []):
                walk(child, session)

        walk(self.send("Page.getFrameTree")["frameTree"], self.session)
        for frame_id, session in list(self._frame_session.items()):
            try:
                walk(self.send("Page.getFrameTree", session=session)["frameTree"], session)
            except ProtocolError:
                pass
        return found

    def evaluate_in(self, frame_id, expression):
        """The value of `expression` in a world of our own in the frame: the frame's own
        scripts (or their absence, in a sandbox without scripts) do not matter to it."""
        session = self._frame_session.get(frame_id, self.session)
        world = self.send("Page.createIsolatedWorld",
                          {"frameId": frame_id, "worldName": "lodrix-check"},
                          session=session)
        return self.evaluate(expression, session=session, context=world["executionContextId"])

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close_opened(self):
        """Closes the windows the page opened."""
        targets = self.browser.send("Target.getTargets")["targetInfos"]
        for target in targets:
            if target.get("openerId") == self.target:
                self.browser.send("Target.closeTarget", {"targetId": target["targetId"]})

    def close(self):
        for session in list(self._sessions):
            self.browser.forget(session)
        try:
            self.close_opened()
            self.browser.send("Target.closeTarget", {"targetId": self.target}, timeout=10)
        except ProtocolError:
            pass


class Tabs:
    """Tabs kept open and shown one page after another: one for each thread and each set of
    page options. Opening a tab costs as much as showing a few pages in it."""

    def __init__(self, browser):
        self.browser = browser
        self._local = threading.local()
        self._lock = threading.Lock()
        self._all = []

    def show(self, url, settle=SETTLE_SECONDS, **options):
        """The calling thread's tab for `options`, showing `url` (loaded and settled)."""
        tabs = getattr(self._local, "tabs", None)
        if tabs is None:
            tabs = self._local.tabs = {}
        key = tuple(sorted(options.items()))
        page = tabs.get(key)
        if page is None:
            page = tabs[key] = Page(self.browser, **options)
            with self._lock:
                self._all.append(page)
        try:
            page.navigate(url, settle=settle)
        except ProtocolError:
            del tabs[key]  # the next page gets a new tab
            with self._lock:
                self._all.remove(page)
            page.close()
            raise
        return page

    def close(self):
        with self._lock:
            for page in self._all:
                page.close()
            self._all.clear()
