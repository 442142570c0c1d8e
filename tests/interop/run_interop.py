#!/usr/bin/python3
"""Interop test: .msg files written by Lodrix, read by other programs from Debian.

Every message of the corpus (msg/, tnef/, eml/) is written as .msg by `interop_write`,
which also prints what our accessors give for the source. Then, each in one process for
all files:
  - python3-olefile opens every written file and lists its streams (this process);
  - Email::Outlook::Message (Debian's msgconvert) converts it to MIME;
  - Apache POI HSMF reads subject, sender, display To, plain body, RTF body and attachments.
POI's fields are compared with ours per file and per field. A difference fails the test
unless known_differences.tsv lists it (file glob, field, reason). The full account goes
to interop-report.txt in the work folder.

With --originals the corpus's own .msg files are read instead of written ones, which
checks the harness and shows where the readers differ from ours on Outlook's files; that
run only reports, it never fails on a difference.
"""

import argparse
import fnmatch
import json
import os
import shutil
import subprocess
import sys
import time

SKIP = 77
READER_TIMEOUT = 540  # seconds for one reader over the whole corpus


def load_known(path):
    known = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != 3 or not parts[2].strip():
                sys.exit(f"{path}:{number}: want FILE<TAB>FIELD<TAB>REASON")
            known.append({"file": parts[0], "field": parts[1], "reason": parts[2], "used": 0})
    return known


def find_known(known, file, field):
    for entry in known:
        if fnmatch.fnmatchcase(file, entry["file"]) and entry["field"] == field:
            entry["used"] += 1
            return entry
    return None


def read_with_olefile(paths):
    import olefile  # Debian's python3-olefile

    results = {}
    for path in paths:
        try:
            if not olefile.isOleFile(path):
                results[path] = "not a compound file"
                continue
            with olefile.OleFileIO(path) as ole:
                streams = ole.listdir(streams=True, storages=False)
                if not streams:
                    results[path] = "no streams"
                    continue
                for stream in streams:
                    ole.openstream(stream).read()
            results[path] = None
        except Exception as error:  # every failure of the reader is a finding
            results[path] = f"{type(error).__name__}: {error}"
    return results


def clean(text):
    """POI's Java strings may hold lone surrogates where ours hold U+FFFD."""
    if text is None:
        return ""
    return text.encode("utf-16", "surrogatepass").decode("utf-16", "replace")


def sender_display_name(ours):
    """The display name of whom the message is from; its address when it names none."""
    return ours["from_name"]


def display_entries(text):
    return [entry.strip() for entry in text.split(";") if entry.strip()]


def first_difference(a, b):
    limit = min(len(a), len(b))
    index = next((i for i in range(limit) if a[i] != b[i]), limit)
    return (f"sizes {len(a)} / {len(b)}, first difference at {index}: "
            f"{a[index:index + 40]!r} / {b[index:index + 40]!r}")


def printable(text):
    """Control characters escaped, so that no reader's message breaks a report line."""
    return "".join(c if c >= " " and c != "\x7f" else f"\\x{ord(c):02x}" for c in str(text))


def is_x500(address):
    return address[:3].upper() == "/O="


def compare_poi(ours, poi):
    """Differences between our accessors (source) and POI (written file): field -> text."""
    found = {}

    def check(field, mine, theirs, detail=None):
        if mine != theirs:
            found[field] = detail or f"ours {mine!r} / POI {theirs!r}"

    check("poi:subject", ours["subject"], clean(poi["subject"]))
    name = sender_display_name(ours)
    poi_name = clean(poi["sender_name"])
    # Without a name the accessor shows the address, as Outlook fills the name with it.
    if not (poi_name == "" and name == ours["sender_address"]):
        check("poi:sender_name", name, poi_name)
    poi_address = clean(poi["sender_address"])
    # An Exchange sender's stored address is an X.500 name; the accessor gives the
    # sender's SMTP address instead where the message holds one.
    if not (is_x500(poi_address) and not is_x500(ours["sender_address"])):
        check("poi:sender_address", ours["sender_address"], poi_address)
    # A display list is compared as its entries: the EML reader joins names with ";",
    # Outlook with "; ".
    check("poi:display_to", display_entries(ours["display_to"]),
          display_entries(clean(poi["display_to"])))
    body = clean(poi["body"])
    if ours["body"] != body:
        check("poi:body", ours["body"], body, first_difference(ours["body"], body))
    # The RTF body as POI decompresses it from what we wrote, against the bytes we read.
    check("poi:rtf", ours["rtf"], poi["rtf"])

    # POI lists every attachment storage; our accessors count those that hold data.
    theirs = [a for a in poi["attachments"] if a["kind"] != "none"]
    mine = ours["attachments"]
    names_mine = [a["name"] for a in mine]
    names_theirs = [clean(a["name"]) or f"Attachment {i + 1}" for i, a in enumerate(theirs)]
    check("poi:attachment_names", names_mine, names_theirs)
    if len(mine) == len(theirs):
        bytes_differ = []
        for i, (a, b) in enumerate(zip(mine, theirs)):
            if a["kind"] != b["kind"]:
                bytes_differ.append(f"[{i}] kind {a['kind']} / {b['kind']}")
            elif a["kind"] == "data" and a["sha256"] != b["sha256"]:
                bytes_differ.append(f"[{i}] {a['size']} / {b['size']} bytes, digests differ")
        if bytes_differ:
            found["poi:attachment_bytes"] = "; ".join(bytes_differ)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--writer", required=True, help="the interop_write program")
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--work", required=True, help="scratch folder (emptied first)")
    parser.add_argument("--known", required=True, help="known_differences.tsv")
    parser.add_argument("--poi-source", required=True, help="PoiRead.java")
    parser.add_argument("--msgconvert-script", required=True, help="msgconvert_batch.pl")
    parser.add_argument("--classpath", required=True, help="POI jars and their dependencies")
    parser.add_argument("--javac", default="javac")
    parser.add_argument("--java", default="java")
    parser.add_argument("--perl", default="perl")
    parser.add_argument("--originals", action="store_true",
                        help="read the corpus's own .msg files; report, never fail")
    args = parser.parse_args()

    if not any(os.path.isdir(os.path.join(args.corpus, f)) for f in ("msg", "tnef", "eml")):
        print(f"no corpus at {args.corpus}: skipped")
        return SKIP
    known = load_known(args.known)

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    written_dir = os.path.join(args.work, "written")
    converted_dir = os.path.join(args.work, "msgconvert")
    classes_dir = os.path.join(args.work, "classes")
    os.makedirs(converted_dir)
    os.makedirs(classes_dir)

    # POI's reader is compiled now, into the work folder, while nothing else needs it.
    subprocess.run([args.javac, "-nowarn", "-d", classes_dir, "-cp", args.classpath,
                    args.poi_source], check=True, timeout=300)

    started = time.monotonic()
    command = [args.writer, "--originals", args.corpus] if args.originals else [
        args.writer, args.corpus, written_dir]
    done = subprocess.run(command, capture_output=True, check=True, timeout=READER_TIMEOUT)
    ours = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines() if line]
    write_seconds = time.monotonic() - started
    written = [o for o in ours if o["ok"]]
    paths = [o["written"] for o in written]

    # msgconvert and POI each take one process for all files; they run side by side.
    convert_input = "".join(f"{p}\t{os.path.join(converted_dir, str(i))}.eml\n"
                            for i, p in enumerate(paths))
    poi_input = "".join(p + "\n" for p in paths)
    perl = subprocess.Popen([args.perl, args.msgconvert_script], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    java = subprocess.Popen([args.java, "-Xss8m", "-cp",
                             classes_dir + os.pathsep + args.classpath, "PoiRead"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    ole_started = time.monotonic()
    ole = read_with_olefile(paths)
    ole_seconds = time.monotonic() - ole_started
    outputs = {}
    for name, process, text in (("msgconvert", perl, convert_input),
                                ("POI", java, poi_input)):
        out, err = process.communicate(text.encode("utf-8"), timeout=READER_TIMEOUT)
        if process.returncode != 0:
            sys.stderr.write(err.decode("utf-8", "replace")[-4000:])
            sys.exit(f"{name} stopped with status {process.returncode}")
        outputs[name] = [json.loads(line) for line in out.decode("utf-8").splitlines() if line]
    converted, poi_lines = outputs["msgconvert"], outputs["POI"]
    if len(converted) != len(paths) or len(poi_lines) != len(paths):
        sys.exit(f"readers answered {len(converted)} (msgconvert) and {len(poi_lines)} (POI) "
                 f"lines for {len(paths)} files")
    total_seconds = time.monotonic() - started

    # Every difference: (file, field, detail, known entry or None).
    findings = []
    notes = []  # what a reader says without failing: reported, never a failure
    for o in ours:
        if not o["ok"]:
            findings.append((o["file"], "write", o["error"], find_known(known, o["file"], "write")))
    for o, conversion, poi in zip(written, converted, poi_lines):
        file = o["file"]
        fields = {}
        if ole[o["written"]] is not None:
            fields["olefile"] = ole[o["written"]]
        if not conversion["ok"]:
            fields["msgconvert"] = conversion["error"].strip()
        elif conversion["warnings"]:
            notes.append((file, "msgconvert warns", " | ".join(conversion["warnings"])[:300]))
        if not poi["ok"]:
            fields["poi"] = poi["error"]
        else:
            fields.update(compare_poi(o, poi))
        for field, detail in fields.items():
            findings.append((file, field, detail, find_known(known, file, field)))

    unknown = [f for f in findings if f[3] is None]
    report_path = os.path.join(args.work, "interop-report.txt")
    with open(report_path, "w", encoding="utf-8") as report:
        mode = "corpus .msg files as they are" if args.originals else "files written by Lodrix"
        report.write(f"interop: {mode}\n")
        report.write(f"files: {len(ours)}, written: {len(written)}\n")
        by_field = {}
        for file, field, _, entry in findings:
            by_field.setdefault(field, [0, 0])[0 if entry is None else 1] += 1
        for field in sorted(by_field):
            new, listed = by_field[field]
            report.write(f"  {field}: {new + listed} files differ ({listed} known)\n")
        for file, field, detail, entry in findings:
            tag = "known" if entry else "NEW"
            reason = f"  [{entry['reason']}]" if entry else ""
            report.write(f"{tag}\t{file}\t{field}\t{printable(detail)}{reason}\n")
        for file, what, detail in notes:
            report.write(f"note\t{file}\t{what}\t{printable(detail)}\n")
        for entry in known:
            if entry["used"] == 0:
                report.write(f"stale\t{entry['file']}\t{entry['field']}\tagrees now\n")
    # The summary and the new differences; the known ones are in the report.
    with open(report_path, encoding="utf-8") as report:
        lines = [line for line in report if not line.startswith("known\t")]
    shown = 200
    sys.stdout.write("".join(lines[:shown]))
    if len(lines) > shown:
        print(f"... {len(lines) - shown} more lines in {report_path}")
    print(f"seconds: total {total_seconds:.1f}, writing {write_seconds:.1f}, "
          f"olefile {ole_seconds:.1f}")
    if args.originals:
        return 0
    if unknown:
        print(f"{len(unknown)} differences are not in {args.known}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
