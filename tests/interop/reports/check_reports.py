#!/usr/bin/python3
"""Reads the HTML and XML reports of every corpus message with other programs.

reports_write (write_reports.cpp) writes the reports and prints what our accessors give
for each message. Then:
  - every XML report parses with Python's XML parser (xml.dom.minidom) and holds the
    subject and sender in its FROM and SUBJECT elements;
  - every HTML report parses with html5lib, which finds the charset the report declares,
    and holds the subject and sender in its text;
  - a spread of HTML reports over the three formats opens in headless Chromium (through
    the DevTools protocol: ../html_safety/cdp.py), whose DOM holds the subject and the
    sender, and with the DOM of the frame that shows the message's own HTML, the body text.

Text is compared as runs of words, so that line breaks, markup and the visible forms of
characters no document may hold ("%1B", "%uD800") do not count.

Exit status: 0 all agree, 1 a report failed, 77 skipped (no corpus).
"""

import argparse
import concurrent.futures
import json
import pathlib
import re
import shutil
import subprocess
import sys
import xml.dom.minidom

import html5lib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "html_safety"))
import cdp  # noqa: E402
import report_page  # noqa: E402

# Reports opened in Chromium: this many of each corpus format (without and with the
# property tree), spread over the sorted files, plus every message built by the writer.
CHROMIUM_PER_FORMAT = 10
CHROMIUM_ALL_PROPERTIES_PER_FORMAT = 2
CHROMIUM_PARALLEL = 2
WORDS_LOOKED_FOR = 12

VISIBLE_ESCAPE = re.compile(r"%u[0-9A-F]{4}|%[0-9A-F]{2}")
WORD = re.compile(r"\w+")


def words(text):
    """The words of a text, with what reports write in a visible form taken out."""
    text = "".join(" " if (ord(c) < 0x20 or 0xD800 <= ord(c) <= 0xDFFF or
                           c in "\ufffd\ufffe\uffff") else c for c in text)
    return WORD.findall(VISIBLE_ESCAPE.sub(" ", text))


def holds(haystack_words, text, limit=WORDS_LOOKED_FOR):
    """True when the first words of `text` occur in a row among `haystack_words`."""
    needle = words(text)[:limit]
    if not needle:
        return True
    n = len(needle)
    first = needle[0]
    for i, word in enumerate(haystack_words):
        if word == first and haystack_words[i:i + n] == needle:
            return True
    return False


def element_text(node):
    return "".join(t.data for t in node.childNodes if t.nodeType in (t.TEXT_NODE,
                                                                       t.CDATA_SECTION_NODE))


def check_xml(path, entry, failures):
    try:
        document = xml.dom.minidom.parse(str(path))
    except Exception as error:  # the parser's own error names the line and column
        failures.append(f"{path.name}: XML does not parse: {error}")
        return
    general = document.getElementsByTagName("GENERAL")
    if len(general) != 1:
        failures.append(f"{path.name}: no GENERAL element")
        return
    for field, key in (("FROM", "sender"), ("SUBJECT", "subject")):
        nodes = general[0].getElementsByTagName(field)
        text = element_text(nodes[0]) if nodes else ""
        if not holds(words(text), entry[key], limit=10**6):
            failures.append(f"{path.name}: {field} {text!r} is not {entry[key]!r}")


def body_text_of_page(document):
    """The text a reader sees in a parsed page: the body's, without scripts, styles and
    comments."""
    parts = []

    def walk(element):
        # Comments (whose tag is not a name) and what is not shown hold no text for a reader.
        if not isinstance(element.tag, str) or element.tag.lower() in ("script", "style",
                                                                         "title", "head"):
            if element.tail:
                parts.append(element.tail)
            return
        if element.text:
            parts.append(element.text)
        for child in element:
            walk(child)
        if element.tail:
            parts.append(element.tail)

    walk(document)
    return " ".join(parts)


def parse_html_bytes(data):
    parser = html5lib.HTMLParser(namespaceHTMLElements=False)
    document = parser.parse(data)
    return parser, document


def check_html(path, entry, charset, failures):
    try:
        parser, document = parse_html_bytes(path.read_bytes())
    except Exception as error:
        failures.append(f"{path.name}: html5lib cannot parse it: {error}")
        return
    encoding = parser.documentEncoding
    if encoding is None or encoding.lower() != charset:
        failures.append(f"{path.name}: html5lib reads it as {encoding}, not {charset}")
    text_words = words(body_text_of_page(document))
    for key in ("subject", "sender"):
        if not holds(text_words, entry[key], limit=10**6):
            failures.append(f"{path.name}: {key} {entry[key]!r} not in the page's text")


def expected_body(entry, work):
    """The body text a reader should see: the plain body in a generated page, the text of
    the message's own HTML where the report reuses it."""
    if entry.get("html_body"):
        own = (work / (entry["id"] + ".body.html")).read_bytes()
        _, document = parse_html_bytes(own.decode("utf-8", "replace"))
        return body_text_of_page(document)
    return entry["body"]


def open_in_chromium(tabs, path):
    """The DOM of each frame of the report as Chromium holds it (top first), as markup; or
    the error that kept Chromium from showing it."""
    try:
        page = tabs.show(path.resolve().as_uri())
        return [state["html"] for state in report_page.frame_states(page).values()], None
    except cdp.ProtocolError as error:
        return [], str(error)


def chromium_choice(entries):
    """A spread of reports over the formats: messages with a subject, a sender and a body."""
    chosen = []
    for form in ("msg", "tnef", "eml"):
        candidates = [e for e in entries if e["format"] == form and e["ok"] and
                      words(e["subject"]) and words(e["sender"]) and
                      (e["html_body"] or words(e["body"]))]
        count = min(len(candidates), CHROMIUM_PER_FORMAT)
        picked = [candidates[i * len(candidates) // count] for i in range(count)] if count else []
        chosen += [(e, e["id"] + ".html") for e in picked]
        chosen += [(e, e["id"] + ".all.html")
                   for e in picked[:CHROMIUM_ALL_PROPERTIES_PER_FORMAT]]
    chosen += [(e, e["id"] + ".html") for e in entries if e["format"] == "synthetic"]
    return chosen


def check_chromium(chromium, work, entries, failures):
    chosen = chromium_choice(entries)
    formats = {e["format"] for e, _ in chosen}
    print(f"Chromium: {len(chosen)} reports ({', '.join(sorted(formats))})")
    with cdp.Browser(chromium) as browser:
        tabs = cdp.Tabs(browser)
        with concurrent.futures.ThreadPoolExecutor(CHROMIUM_PARALLEL) as pool:
            runs = {name: pool.submit(open_in_chromium, tabs, work / name) for _, name in chosen}
            doms = {name: run.result() for name, run in runs.items()}
        tabs.close()
    for entry, name in chosen:
        frames, error = doms[name]
        if error or not frames or not frames[0].strip():
            failures.append(f"{name}: Chromium gave no DOM ({error})")
            continue
        # The page's own text, then the text of the frames in it: the message's HTML.
        page_words, frame_words = [], []
        for number, markup in enumerate(frames):
            _, document = parse_html_bytes(markup)
            (frame_words if number else page_words).extend(words(body_text_of_page(document)))
        for key, text in (("subject", entry["subject"]), ("sender", entry["sender"])):
            if not holds(page_words, text, limit=10**6):
                failures.append(f"{name}: Chromium's DOM lacks the {key} {text!r}")
        # With the property tree the page is the generated one, holding the plain body; else
        # the message's own HTML is in the body frame.
        framed = entry["html_body"] and not name.endswith(".all.html")
        body = expected_body(entry, work) if framed else entry["body"]
        if not holds(frame_words if framed else page_words, body):
            failures.append(f"{name}: Chromium's DOM lacks the body text {body[:80]!r}"
                            f"{' in the body frame' if framed else ''}")
    return len(chosen)


def main():
    options = argparse.ArgumentParser(description=__doc__)
    options.add_argument("--writer", required=True)
    options.add_argument("--corpus", required=True)
    options.add_argument("--work", required=True)
    options.add_argument("--chromium", default="/usr/bin/chromium")
    options.add_argument("--charset", default="utf-8")
    args = options.parse_args()

    corpus = pathlib.Path(args.corpus)
    if not any((corpus / f).is_dir() for f in ("msg", "tnef", "eml")):
        print(f"no corpus at {corpus}: skipped")
        return 77
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)

    written = subprocess.run([args.writer, str(corpus), str(work)], stdout=subprocess.PIPE,
                             check=True)
    entries = [json.loads(line) for line in written.stdout.decode("utf-8").splitlines()]
    failures = []
    for entry in entries:
        if not entry["ok"]:
            print(f"not written: {entry['id']}: {entry['error']}")
            if entry.get("subject") is not None:  # loaded, then a report raised
                failures.append(f"{entry['id']}: a report raised: {entry['error']}")
    done = [e for e in entries if e["ok"]]

    for entry in done:
        for suffix in (".xml", ".all.xml"):
            check_xml(work / (entry["id"] + suffix), entry, failures)
        for suffix in (".html", ".all.html"):
            check_html(work / (entry["id"] + suffix), entry, args.charset, failures)
    opened = check_chromium(args.chromium, work, done, failures) if args.chromium else 0

    by_format = {}
    for entry in done:
        by_format[entry["format"]] = by_format.get(entry["format"], 0) + 1
    print(f"{len(done)} messages ({', '.join(f'{k} {v}' for k, v in sorted(by_format.items()))}):"
          f" {2 * len(done)} XML reports parsed, {2 * len(done)} HTML reports parsed,"
          f" {opened} opened in Chromium")
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
