#!/usr/bin/python3
"""Every corpus message with an HTML body, as `lodrix convert --to html` writes it, opened in
headless Chromium (cdp.py), beside the stored body opened alone.

For each message of msg/, tnef/ and eml/ whose stored HTML body (`lodrix body --html --raw`)
is not empty:
  - the report page makes no request to anywhere (only its own file:, data: and about:
    loads), opens no dialog and stays where it is;
  - its header block (div#lodrix-headers) is there once, in the top page, visible and not
    covered, and reads as the file holds it;
  - the message's text as a reader sees it in the report's body frame (its innerText) is
    measured against the text of the stored body opened alone, with scripts off and the
    network blocked: how many messages read the same word for word, and the mean likeness
    of the words (difflib's ratio);
  - inline images (<img> whose source is cid: or data:) are counted in both.
The summary lists the messages that read least alike. The check fails on any request, any
header block fault, or a figure below its bound (MIN_MEAN_RATIO, MIN_SAME_SHARE,
MIN_IMAGES_KEPT).

Exit status: 0 all held, 1 a check failed, 77 skipped (no corpus).
"""

import argparse
import concurrent.futures
import difflib
import html.parser
import pathlib
import re
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import cdp  # noqa: E402
import report_page  # noqa: E402

FORMATS = ("msg", "tnef", "eml")
PARALLEL = 4
LODRIX_TIMEOUT = 300
# Bounds set from measurement: with the cleaner as merged in December 2026, each of the 197
# messages (.msg 24, TNEF 8, .eml 165, alike in each) read word for word as stored (likeness
# 1.0) and kept every inline image (76). The bounds leave room for a few real differences.
MIN_MEAN_RATIO = 0.99  # mean likeness of the words
MIN_SAME_SHARE = 0.95  # messages that read word for word as stored
MIN_IMAGES_KEPT = 0.95  # inline images in the reports, of those stored
WORST_LISTED = 10
WORD = re.compile(r"\w+")


def words(text):
    return WORD.findall(text or "")


class HeaderText(html.parser.HTMLParser):
    """The lines of div#lodrix-headers as the file holds them: one a paragraph."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0
        self.lines = []

    def handle_starttag(self, tag, attrs):
        if self.depth:
            if tag == "div":
                self.depth += 1
            if tag in ("p", "br", "div"):
                self.lines.append("")
        elif tag == "div" and dict(attrs).get("id") == report_page.HEADERS_ID:
            self.depth = 1
            self.lines.append("")

    def handle_endtag(self, tag):
        if self.depth and tag == "div":
            self.depth -= 1

    def handle_data(self, data):
        if self.depth:
            self.lines[-1] += data


def header_lines_of_file(path):
    parser = HeaderText()
    parser.feed(path.read_text("utf-8", "replace"))
    return [" ".join(line.split()) for line in parser.lines if line.split()]


def run_lodrix(lodrix, arguments):
    result = subprocess.run([lodrix, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=LODRIX_TIMEOUT, check=False)
    return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")


def stored_bodies(lodrix, corpus, raw_flag):
    """{(format, file): stored HTML body} of the messages that have one (UTF-8)."""
    files = [(form, path) for form in FORMATS if (corpus / form).is_dir()
             for path in sorted((corpus / form).iterdir()) if path.is_file()]

    def body(item):
        code, out, err = run_lodrix(lodrix, ["body", "--html", *raw_flag, str(item[1])])
        # A message without an HTML body gets one made from its RTF body; the report shows
        # the message's text without a frame then.
        return out if code == 0 and "from the RTF body" not in err else b""

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        bodies = list(pool.map(body, files))
    return {item: data for item, data in zip(files, bodies) if data.strip()}


def convert(lodrix, work, bodies):
    """{(format, file): report page} written by one `lodrix convert` per format."""
    pages = {}
    for form in FORMATS:
        sources = [path for (f, path) in bodies if f == form]
        if not sources:
            continue
        out = work / "reports" / form
        _, listing, _ = run_lodrix(lodrix, ["convert", "--to", "html", "-o", str(out),
                                           *map(str, sources)])
        for line in listing.decode("utf-8", "replace").splitlines():
            source, arrow, target = line.partition(" -> ")
            if arrow:
                pages[(form, pathlib.Path(source))] = pathlib.Path(target)
    return pages


class Result:
    def __init__(self, item):
        self.item = item
        self.failures = []
        self.raw_words = []
        self.report_words = []
        self.raw_images = 0
        self.report_images = 0
        self.ratio = 0.0


def check_message(tabs, item, report, raw_page):
    result = Result(item)
    url = report.resolve().as_uri()
    page = tabs.show(url)
    requests = page.outside_requests()
    result.failures += [f"request {r!r}" for r in requests]
    if page.dialogs:
        result.failures.append(f"dialogs opened: {page.dialogs}")
    top = page.evaluate_in(page.main_frame, "location.href")
    if top != url:
        result.failures.append(f"the page went to {top[:100]}")
    block = report_page.header_block(page)
    if block.get("count") != 1:
        result.failures.append(f"{block.get('count')} header blocks, not one")
    else:
        shown = [" ".join(line.split()) for line in report_page.header_lines(block["text"])]
        held = header_lines_of_file(report)
        if shown != held:
            result.failures.append(f"the header block reads {shown}, the file holds {held}")
        if not block["visible"] or block["width"] < 1 or block["height"] < 1:
            result.failures.append(f"the header block is not visible: {block}")
        elif block["covered"]:
            result.failures.append(f"the header block is covered by {block['hit']!r}")
    frame, attributes = report_page.body_frame(page)
    if frame is None:
        result.failures.append("no body frame (iframe#lodrix-body)")
    else:
        result.failures += report_page.sandbox_faults(attributes)
        result.report_words = words(page.evaluate_in(frame, report_page.FRAME_STATE)["text"])
        result.report_images = page.evaluate_in(frame, report_page.INLINE_IMAGES)

    page = tabs.show(raw_page.resolve().as_uri(), settle=0, scripts=False, block_network=True)
    result.raw_words = words(page.evaluate_in(page.main_frame, report_page.FRAME_STATE)["text"])
    result.raw_images = page.evaluate_in(page.main_frame, report_page.INLINE_IMAGES)
    result.ratio = difflib.SequenceMatcher(None, result.raw_words, result.report_words,
                                           autojunk=False).ratio()
    return result


def main():
    options = argparse.ArgumentParser(description=__doc__,
                                      formatter_class=argparse.RawDescriptionHelpFormatter)
    options.add_argument("--lodrix", required=True)
    options.add_argument("--corpus", required=True)
    options.add_argument("--work", required=True)
    options.add_argument("--chromium", default=cdp.CHROMIUM)
    options.add_argument("--screenshots", help="save a picture of each report here")
    options.add_argument("--limit", type=int, help="only the first N messages")
    args = options.parse_args()

    corpus = pathlib.Path(args.corpus)
    if not any((corpus / form).is_dir() for form in FORMATS):
        print(f"no corpus at {corpus}: skipped")
        return 77
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    started = time.monotonic()

    help_text = subprocess.run([args.lodrix, "body", "--help"], stdout=subprocess.PIPE,
                               check=False).stdout.decode("utf-8", "replace")
    raw_flag = ["--raw"] if "--raw" in help_text else []
    bodies = stored_bodies(args.lodrix, corpus, raw_flag)
    if args.limit:
        bodies = dict(list(bodies.items())[:args.limit])
    reports = convert(args.lodrix, work, bodies)
    failures = [f"{form}/{path.name}: lodrix convert wrote no page"
                for (form, path) in bodies if (form, path) not in reports]
    jobs = []
    for number, (item, body) in enumerate(bodies.items()):
        if item not in reports:
            continue
        raw_page = work / "stored" / f"{number}.html"
        raw_page.parent.mkdir(parents=True, exist_ok=True)
        raw_page.write_bytes(b"\xef\xbb\xbf" + body)  # the body is UTF-8, whatever it declares
        jobs.append((item, reports[item], raw_page))

    with cdp.Browser(args.chromium) as browser:
        tabs = cdp.Tabs(browser)

        def run(job):
            try:
                result = check_message(tabs, *job)
            except Exception:  # pylint: disable=broad-except
                result = Result(job[0])
                result.failures.append(f"the check raised: {traceback.format_exc(limit=3)}")
            if args.screenshots:
                folder = pathlib.Path(args.screenshots)
                folder.mkdir(parents=True, exist_ok=True)
                page = tabs.show(job[1].resolve().as_uri())
                page.screenshot(str(folder / f"{job[0][0]}-{job[0][1].stem}.png"))
            return result

        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            results = list(pool.map(run, jobs))
        tabs.close()

    for result in results:
        form, path = result.item
        failures += [f"{form}/{path.name}: {failure}" for failure in result.failures]
    measured = [r for r in results if not any("raised" in f for f in r.failures)]
    count = len(measured) or 1
    same = sum(1 for r in measured if r.raw_words == r.report_words)
    mean = sum(r.ratio for r in measured) / count
    raw_images = sum(r.raw_images for r in measured)
    report_images = sum(r.report_images for r in measured)
    fewer_images = [r for r in measured if r.report_images < r.raw_images]
    by_format = {form: sum(1 for r in measured if r.item[0] == form) for form in FORMATS}

    print(f"{len(measured)} messages with an HTML body "
          f"({', '.join(f'{k} {v}' for k, v in by_format.items())}) in "
          f"{time.monotonic() - started:.0f} s")
    print(f"  body text word for word as stored: {same} ({same / count:.1%}); "
          f"mean likeness {mean:.4f}")
    for form in FORMATS:
        part = [r for r in measured if r.item[0] == form]
        if part:
            print(f"    {form}: {sum(r.raw_words == r.report_words for r in part)} of {len(part)}"
                  f" word for word, mean likeness {sum(r.ratio for r in part) / len(part):.4f}")
    print(f"  inline images (cid:, data:): {raw_images} stored, {report_images} in the reports; "
          f"fewer in {len(fewer_images)} messages")
    print("  least alike:")
    for r in sorted(measured, key=lambda r: r.ratio)[:WORST_LISTED]:
        print(f"    {r.ratio:.3f} {r.item[0]}/{r.item[1].name} ({len(r.raw_words)} words stored, "
              f"{len(r.report_words)} shown)")
    for r in fewer_images[:WORST_LISTED]:
        print(f"  images: {r.item[0]}/{r.item[1].name}: {r.raw_images} stored, "
              f"{r.report_images} shown")
    if mean < MIN_MEAN_RATIO:
        failures.append(f"mean likeness {mean:.4f} below {MIN_MEAN_RATIO}")
    if same / count < MIN_SAME_SHARE:
        failures.append(f"{same / count:.1%} read word for word as stored, below "
                        f"{MIN_SAME_SHARE:.0%}")
    if raw_images and report_images / raw_images < MIN_IMAGES_KEPT:
        failures.append(f"{report_images} of {raw_images} inline images shown, below "
                        f"{MIN_IMAGES_KEPT:.0%}")
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
