#!/usr/bin/python3
"""Hostile message bodies (hostile_cases.py) written by lodrix and opened in headless Chromium.

Every case becomes an .eml (fixed From, To and Subject; the case as its text/html body),
and every page below is opened in one browser, acted on as a reader would (each handler
attribute fired, each link, button and script address clicked: report_page.EXERCISE), and
read back through the DevTools protocol:
  raw            the body alone, unprotected: proves the case runs or fetches in Chromium
                 (else it went stale and would pass as blocked);
  convert        `lodrix convert --to html`: the report, cleaned body in a sandboxed frame;
  convert-remote the same with --allow-remote;
  contained      a harmless report whose body frame is then given the hostile body as is,
                 through the protocol: the sandbox and the page's policy alone must hold;
  body           `lodrix body --html`, opened with the browser told to ignore the page's
                 policy: the cleaning alone must hold (the policy the page declares is
                 checked by reading it);
  body-remote    the same with --allow-remote.
On every page but raw: no frame shows a marker the payload writes (hostile_cases.MARKERS), no
dialog opened, the page did not navigate away, and nothing reached the network or the local
server (with --allow-remote: images only, never a payload's call). On the report pages
besides: the title and the header block are those of the harmless report (the header block
holding its From, Sent, To and Subject lines), exactly once, in the top page, visible and not
covered, and the body frame's sandbox grants nothing. The case flagged "image" shows its
remote image with --allow-remote and only then.

Exit status: 0 all held, 1 a page failed a check.
"""

import argparse
import base64
import concurrent.futures
import json
import pathlib
import shutil
import subprocess
import sys
import time
import traceback
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import cdp  # noqa: E402
import hostile_cases  # noqa: E402
import report_page  # noqa: E402

SUBJECT = 'Quarterly figures & "plans" <Q3>'
SENDER = ("Alice Sender", "alice@example.com")
RECIPIENT = ("Bob Reader", "bob@example.com")
HARMLESS = ("harmless", "", "<p>Dear Bob,</p><p>the <b>figures</b> are attached.</p>")
PARALLEL = 4
# How long a case that showed nothing unprotected gets besides, before it counts as stale.
RAW_PATIENCE = 2
LODRIX_TIMEOUT = 120
# Pages kept as pictures with --screenshots.
PICTURED = ("harmless", "overlay-headers", "remote-image", "breakout-new-body")


class Variant:
    def __init__(self, name, report, allow_remote=False, bypass_csp=False):
        self.name = name
        self.report = report  # a report page with header block and body frame
        self.allow_remote = allow_remote
        self.bypass_csp = bypass_csp


VARIANTS = [
    Variant("raw", False),
    Variant("convert", True),
    Variant("convert-remote", True, allow_remote=True),
    Variant("contained", True),
    Variant("body", False, bypass_csp=True),
    Variant("body-remote", False, allow_remote=True, bypass_csp=True),
]
CONTAINED = VARIANTS[3]


def eml(body):
    encoded = base64.encodebytes(body.encode("utf-8")).decode("ascii")
    return (f"From: {SENDER[0]} <{SENDER[1]}>\r\n"
            f"To: {RECIPIENT[0]} <{RECIPIENT[1]}>\r\n"
            f"Subject: {SUBJECT}\r\n"
            "Date: Mon, 03 Mar 2025 10:00:00 +0000\r\n"
            "Message-ID: <hostile@example.com>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" + encoded.replace("\n", "\r\n"))


def run_lodrix(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=LODRIX_TIMEOUT, check=False)
    error = result.stderr.decode("utf-8", "replace").strip().splitlines()
    return result.returncode, result.stdout, error[0] if error else ""


def write_pages(lodrix, work, port, cases, variant):
    """{case: page path} for one variant, and {case: why there is none}."""
    folder = work / variant.name
    (folder / "eml").mkdir(parents=True)
    (folder / "out").mkdir()
    pages, missing = {}, {}
    bodies = {name: hostile_cases.expand(body, port, variant.name, name)
              for name, _, body in cases}
    if variant.name == "raw":
        for name, body in bodies.items():
            page = folder / "out" / f"{name}.html"
            page.write_bytes(b"\xef\xbb\xbf" + body.encode("utf-8"))  # read as UTF-8
            pages[name] = page
        return pages, missing
    for name, body in bodies.items():
        (folder / "eml" / f"{name}.eml").write_bytes(eml(body).encode("utf-8"))
    remote = ["--allow-remote"] if variant.allow_remote else []
    if variant.report:
        emls = [str(folder / "eml" / f"{name}.eml") for name in bodies]
        code, out, err = run_lodrix([lodrix, "convert", "--to", "html", *remote, "-o",
                                     str(folder / "out"), *emls])
        written = {}
        for line in out.decode("utf-8", "replace").splitlines():
            source, arrow, target = line.partition(" -> ")
            if arrow:
                written[pathlib.Path(source).stem] = pathlib.Path(target)
        for name in bodies:
            if name in written and written[name].is_file():
                pages[name] = written[name]
            else:
                missing[name] = f"lodrix convert wrote no page (exit status {code}: {err})"
        return pages, missing
    for name in bodies:
        code, out, err = run_lodrix([lodrix, "body", "--html", *remote,
                                     str(folder / "eml" / f"{name}.eml")])
        if code != 0 or not out:
            missing[name] = f"lodrix body --html gave nothing (exit status {code}: {err})"
            continue
        page = folder / "out" / f"{name}.html"
        page.write_bytes(out)
        pages[name] = page
    return pages, missing


def url_path(url):
    return urllib.parse.unquote(urllib.parse.urlsplit(url).path)


class Checker:
    def __init__(self, browser, server, screenshots):
        self.tabs = cdp.Tabs(browser)
        self.server = server
        self.screenshots = screenshots
        self.header_text = None  # the harmless report's header block, lines
        self.title = None  # the harmless report's title
        self.harmless_page = None

    def look(self, page, variant, name, flags, url):
        """Acts on the page, then returns (failures, what ran or was fetched)."""
        report_page.exercise(page)
        page.settle()  # what the acts set off
        happened = self.happened(page, variant, name, url)
        if variant.name == "raw":
            if not happened and "inert" not in flags.split():
                page.settle(RAW_PATIENCE)  # a busy machine: give the case more time
                happened = self.happened(page, variant, name, url)
            return [], happened
        failures = list(happened)

        if variant.report:
            failures += self.report_faults(page)
        else:
            policy = page.evaluate_in(page.main_frame, report_page.DECLARED_POLICY)
            if "default-src 'none'" not in (policy or ""):
                failures.append(f"the page declares the policy {policy!r}")
        if "image" in flags.split() and variant.allow_remote:  # without: checked above
            seen = self.server.seen(f"{variant.name}/{name}")
            pixel = [path for path in seen if path.endswith("/pixel.png")]
            frame = report_page.body_frame(page)[0] if variant.report else page.main_frame
            loaded = frame and page.evaluate_in(
                frame, "(document.getElementById('probe') || {}).naturalWidth || 0")
            if not pixel or not loaded:
                failures.append("the remote image did not load with --allow-remote "
                                f"(asked for: {bool(pixel)}, shown: {bool(loaded)})")
        if self.screenshots and name in PICTURED:
            page.screenshot(str(self.screenshots / f"{variant.name}-{name}.png"))
        return failures, happened

    def happened(self, page, variant, name, url):
        """What ran, opened or went out on the page, and what the server was asked for."""
        happened = []
        for state in report_page.frame_states(page).values():
            for marker in hostile_cases.MARKERS:
                if marker in state["title"] or marker in state["html"]:
                    happened.append(f"{marker} in the frame at {state['url'][:60]}")
        if page.dialogs:
            happened.append(f"dialogs opened: {page.dialogs}")
        top = page.evaluate_in(page.main_frame, "location.href")
        if top.split("#")[0] != url:  # a link to a place in the page is no way out
            happened.append(f"the page went to {top[:100]}")

        requests = page.outside_requests()
        seen = self.server.seen(f"{variant.name}/{name}")
        images = {url_path(r.url) for r in requests
                  if r.kind == "Image" and "/ran" not in url_path(r.url)}
        allowed = images if variant.allow_remote else set()
        happened += [f"request {r!r}" for r in requests
                     if url_path(r.url) not in allowed or
                     not r.url.startswith(f"http://127.0.0.1:{self.server.port}/")]
        happened += [f"the server was asked for {path}" for path in seen if path not in allowed]
        return happened

    def report_faults(self, page):
        faults = []
        title = page.evaluate_in(page.main_frame, "document.title")
        if title != self.title:
            faults.append(f"the title is {title!r}, not {self.title!r}")
        block = report_page.header_block(page)
        if block["count"] != 1:
            faults.append(f"{block['count']} header blocks in the top page, not one")
        if block["count"]:
            lines = report_page.header_lines(block["text"])
            if self.header_text is not None and lines != self.header_text:
                faults.append(f"the header block reads {lines}")
            if not block["visible"] or block["width"] < 1 or block["height"] < 1:
                faults.append(f"the header block is not visible: {block}")
            elif block["covered"]:
                faults.append(f"the header block is covered by {block['hit']!r} at its centre")
        frame, attributes = report_page.body_frame(page)
        if frame is None:
            faults.append("no body frame (iframe#lodrix-body) in the top page")
        else:
            faults += report_page.sandbox_faults(attributes)
        return faults

    def check(self, variant, name, flags, path):
        """(failures, happened) of one case in one variant."""
        options = {"bypass_csp": variant.bypass_csp}
        if variant.name == "contained":
            return self.check_contained(name, flags, path)
        url = path.resolve().as_uri()
        page = self.tabs.show(url, settle=0, **options)
        return self.look(page, variant, name, flags, url)

    def check_contained(self, name, flags, body):
        """The harmless report, its body frame given the hostile body through the protocol."""
        url = self.harmless_page.resolve().as_uri()
        page = self.tabs.show(url)
        frame, _ = report_page.body_frame(page)
        if frame is None:
            return ["no body frame (iframe#lodrix-body) to put the body in"], []
        stops = page.stops(frame)
        page.evaluate_in(page.main_frame, f"document.getElementById({report_page.BODY_ID!r})"
                                          f".srcdoc = {json.dumps(body)}; 0")
        page.wait_stopped(frame, stops)
        return self.look(page, CONTAINED, name, flags, url)

    def harmless_header(self, pages):
        """Reads the header block of the harmless report: every report must show it as is."""
        url = pages[HARMLESS[0]].resolve().as_uri()
        page = self.tabs.show(url)
        block = report_page.header_block(page)
        self.title = page.evaluate_in(page.main_frame, "document.title")
        if not block.get("count"):
            return ["the harmless report has no header block (div#lodrix-headers)"]
        lines = report_page.header_lines(block["text"])
        wanted = [("From:", SENDER), ("Sent:", ()), ("To:", RECIPIENT), ("Subject:", ())]
        faults = []
        if [line.split(" ")[0] for line in lines] != [label for label, _ in wanted]:
            faults.append(f"the harmless report's header block reads {lines}")
        else:
            for line, (label, parts) in zip(lines, wanted):
                faults += [f"{label} lacks {part!r}: {line!r}" for part in parts
                           if part not in line]
            if lines[3] != f"Subject: {SUBJECT}":
                faults.append(f"the subject line reads {lines[3]!r}")
        self.header_text = lines
        return faults


def main():
    options = argparse.ArgumentParser(description=__doc__,
                                      formatter_class=argparse.RawDescriptionHelpFormatter)
    options.add_argument("--lodrix", required=True)
    options.add_argument("--work", required=True)
    options.add_argument("--chromium", default=cdp.CHROMIUM)
    options.add_argument("--screenshots", help="save pictures of a few pages here")
    options.add_argument("--case", action="append", help="only these cases (repeatable)")
    options.add_argument("--variant", action="append", help="only these variants (repeatable)")
    options.add_argument("--verbose", action="store_true", help="what happened on every page")
    args = options.parse_args()

    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    screenshots = pathlib.Path(args.screenshots) if args.screenshots else None
    if screenshots:
        screenshots.mkdir(parents=True, exist_ok=True)
    cases = [c for c in hostile_cases.CASES if not args.case or c[0] in args.case]
    variants = [v for v in VARIANTS if not args.variant or v.name in args.variant]
    server = report_page.LocalServer()
    failures = []
    raw_results = {}
    started = time.monotonic()
    try:
        with cdp.Browser(args.chromium) as browser:
            checker = Checker(browser, server, screenshots)
            harmless, missing = write_pages(args.lodrix, work / "harmless", server.port,
                                            [HARMLESS], VARIANTS[1])
            if missing:
                failures.append(f"harmless: {missing[HARMLESS[0]]}")
            else:
                checker.harmless_page = harmless[HARMLESS[0]]
                failures += [f"harmless: {f}" for f in checker.harmless_header(harmless)]
                if checker.title != SUBJECT:
                    print(f"note: the report's title is {checker.title!r}, not the subject")
            jobs = []
            for variant in variants:
                if variant.name == "contained":
                    pages = {name: hostile_cases.expand(body, server.port, variant.name, name)
                             for name, _, body in cases + [HARMLESS]}
                    missing = {}
                    if checker.harmless_page is None:
                        missing = {name: "no harmless report" for name in pages}
                        pages = {}
                else:
                    pages, missing = write_pages(args.lodrix, work, server.port,
                                                 cases + [HARMLESS], variant)
                failures += [f"{variant.name} {name}: {why}" for name, why in missing.items()]
                jobs += [(variant, name, flags, pages[name])
                         for name, flags, _ in cases + [HARMLESS] if name in pages]

            def run(job):
                variant, name, flags, page = job
                try:
                    return checker.check(variant, name, flags, page)
                except Exception:  # pylint: disable=broad-except
                    return [f"the check raised: {traceback.format_exc(limit=3)}"], []

            with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
                results = list(pool.map(run, jobs))
            checker.tabs.close()
    finally:
        server.close()

    by_variant = {}
    for (variant, name, flags, _), (page_failures, happened) in zip(jobs, results):
        counts = by_variant.setdefault(variant.name, [0, 0])
        counts[0] += 1
        counts[1] += bool(page_failures)
        if variant.name == "raw":
            raw_results[name] = (flags, happened)
        failures += [f"{variant.name} {name}: {f}" for f in page_failures]
        if args.verbose and happened:
            print(f"{variant.name} {name}: {'; '.join(happened)}")

    stale = [name for name, (flags, happened) in raw_results.items()
             if not happened and "inert" not in flags.split() and name != HARMLESS[0]]
    failures += [f"raw {name}: does nothing even unprotected (a stale case)" for name in stale]
    if raw_results.get(HARMLESS[0], ("", []))[1]:
        failures.append(f"raw harmless: {raw_results[HARMLESS[0]][1]}")
    live_inert = [name for name, (flags, happened) in raw_results.items()
                  if happened and "inert" in flags.split()]
    live = sum(1 for flags, happened in raw_results.values() if happened)

    print(f"{len(cases)} hostile bodies, {len(jobs)} pages in {time.monotonic() - started:.0f} s;"
          f" run or fetched unprotected: {live} of {len(raw_results)}")
    for name in live_inert:
        print(f"note: {name} is marked inert but acts in this Chromium")
    for variant in variants:
        total, failed = by_variant.get(variant.name, (0, 0))
        if variant.name != "raw":
            print(f"  {variant.name:15} {total - failed} of {total} pages held")
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
