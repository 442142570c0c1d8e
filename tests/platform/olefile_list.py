#!/usr/bin/python3
"""Lists a compound file as another reader sees it, for the interop test.

Usage: olefile_list.py FILE...

For each file a line "file<TAB>name", then one line per element: kind ("storage" or "stream"), the path as the UTF-16LE bytes of
each name in hex joined by "/", the size, and the SHA-256 of the stream bytes ("-" for
storages); or "refused<TAB>name" when the reader refuses the file. Exit status 2 when
the olefile module is missing.
"""
import hashlib
import sys

try:
    import olefile
except ImportError:
    sys.exit(2)


def hex_path(names):
    return "/".join(name.encode("utf-16-le").hex() for name in names)


def list_file(path):
    # Be strict: anything the reader finds incorrect counts as a refusal.
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    lines = []
    for names in ole.listdir(streams=True, storages=True):
        kind = ole.get_type(names)
        if kind == olefile.STGTY_STORAGE:
            lines.append("storage\t%s\t0\t-" % hex_path(names))
        elif kind == olefile.STGTY_STREAM:
            data = ole.openstream(names).read()
            digest = hashlib.sha256(data).hexdigest()
            lines.append("stream\t%s\t%d\t%s" % (hex_path(names), ole.get_size(names), digest))
    ole.close()
    return sorted(lines)


def main():
    for path in sys.argv[1:]:
        try:
            lines = list_file(path)
        except Exception:  # noqa: BLE001 - any refusal is reported the same way
            print("refused\t%s" % path)
            continue
        print("file\t%s" % path)
        for line in lines:
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
