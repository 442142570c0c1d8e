#!/usr/bin/env python3
"""Black-box oracle for the .msg corpus test.

Reads each compound file with Debian's python3-olefile (an independent reader of the
container format) and prints what the root storage holds, one line per file, tab
separated:

    name  status  root-tags  attachments  recipients  subject-tag  subject-hex

status is "ok" or "error:<text>"; root-tags are the tags the property tree's root list
should carry (hex, sorted, comma separated): one per value stream, per storage and per
property stream, named by the same rules as the reader. The subject is the raw bytes of
the first non-empty of the streams 0037001F, 0037001E and 0070001E.

Exit status 77 when olefile is missing, so the caller can skip.
"""
import os
import re
import sys

try:
    import olefile
except ImportError:
    sys.exit(77)

HEX8 = re.compile(r"^[0-9A-Fa-f]+$")
OBJECT_DATA = ("\x01Ole10Native", "Workbook", "WordDocument")


MULTI_VALUE_ELEMENT = re.compile(r"^__substg1\.0_([0-9A-Fa-f]{8})-[0-9A-Fa-f]{8}$")


def hex_suffix(name):
    tail = name[-8:]
    return int(tail, 16) if tail and HEX8.match(tail) else None


def storage_tag(name):
    if "nameid_version" in name:
        return 0x00010000
    if "recip_version" in name:
        return 0x0C000000
    if "attach_version" in name:
        return 0x37000000
    tag = hex_suffix(name)
    return 0 if tag is None else tag


def describe(path):
    ole = olefile.OleFileIO(path)
    try:
        tags = []
        attachments = recipients = 0
        streams = {}
        for entry in ole.listdir(streams=True, storages=True):
            if len(entry) != 1:
                continue
            name = entry[0]
            kind = ole.get_type(entry)
            if kind == olefile.STGTY_STORAGE:
                tag = storage_tag(name)
                tags.append(tag)
                attachments += tag == 0x37000000
                recipients += tag == 0x0C000000
            elif kind == olefile.STGTY_STREAM:
                element = MULTI_VALUE_ELEMENT.match(name)
                if element and int(element.group(1), 16) & 0x1000:
                    # One value of a multi-valued property: kept under the property's tag.
                    tags.append(int(element.group(1), 16))
                    continue
                tag = hex_suffix(name)
                if tag is not None:
                    tags.append(tag)
                    streams[tag] = ole.openstream(entry).read()
                elif name == "__properties_version1.0":
                    tags.append(0)
                elif name in OBJECT_DATA and ole.get_size(entry) > 0:
                    tags.append(0x3701000D)
        subject_tag, subject = None, b""
        # A subject counts when its text, which ends at the first zero unit, is not empty.
        for tag, unit in ((0x0037001F, 2), (0x0037001E, 1), (0x0070001E, 1)):
            value = streams.get(tag)
            if value is not None and len(value) >= unit and value[:unit] != bytes(unit):
                subject_tag, subject = tag, value
                break
        return ("ok", ",".join("%08X" % t for t in sorted(tags)), attachments, recipients,
                "-" if subject_tag is None else "%08X" % subject_tag, subject.hex() or "-")
    finally:
        ole.close()


def main(folder):
    for name in sorted(os.listdir(folder)):
        try:
            fields = describe(os.path.join(folder, name))
        except Exception as error:  # any failure of the oracle is reported, not raised
            text = re.sub(r"\s+", " ", str(error))[:200]
            fields = ("error:" + text, "-", 0, 0, "-", "-")
        print("\t".join([name] + [str(f) for f in fields]))


if __name__ == "__main__":
    main(sys.argv[1])
