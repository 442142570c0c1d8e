#!/usr/bin/python3
"""Every corpus message written as .eml by our writer, read by Python's email package.

The writer (write_eml) converts each file and prints the fields our accessors give for the
source. Python's email package (default policy) parses each written file; the check asks
for no defect on any part, and for the same subject, sender, To and Cc addresses, date,
plain and HTML text, and attachment names and bytes. Differences that are understood are
listed with their reasons in known_differences.tsv (file, field, reason); any other
difference fails the check. Header defects are reported and checked the same way (field
"header-defects").
"""

import argparse
import email
import email.policy
import hashlib
import json
import re
import subprocess
import sys

ADDR_SPEC = re.compile(r'^[^\s@<>()\[\]:;,\\"]+@[^\s@<>()\[\]:;,\\"]+$')


ADDRESS_HEADERS = ('from', 'to', 'cc', 'bcc')
# Header defects that follow from what the source holds, whatever file they occur in:
# - a recipient or sender without an address a mail program can write to (a name alone, or
#   an Exchange X.500 name, which is left out) is written as its quoted name, which RFC
#   5322 has no place for;
# - an address outside ASCII is written as UTF-8 (RFC 6532), which the default policy
#   reports;
# - the name parameter of Content-Type carries encoded words in its quotes beside the RFC
#   2231 filename of Content-Disposition, as mail clients write it for old readers.
UNDERSTOOD_HEADER_DEFECTS = [
    (ADDRESS_HEADERS, 'addr-spec local part with no domain'),
    (ADDRESS_HEADERS, 'local-part contains non-ASCII characters'),
    (ADDRESS_HEADERS, 'Non-ASCII characters found in header token'),
    (('content-type',), 'encoded word inside quoted string'),
    (('content-type',), 'missing trailing whitespace after encoded-word'),
]
UNDERSTOOD_COUNTS = {}


def expected_addresses(people):
    """(name, address) of each mailbox the writer can write with its address (one that a
    mail program can write to; the writer keeps the name alone for the others)."""
    return [(' '.join(n.split()) if n != a else '', a)
            for n, a in people if ADDR_SPEC.match(a or '')]


def python_addresses(header):
    if header is None:
        return []
    try:
        # An entry without an address is read as a local part alone; it carries no
        # address on either side.
        return [(' '.join(a.display_name.split()) if a.display_name != a.addr_spec else '',
                 a.addr_spec) for a in header.addresses if a.domain]
    except Exception as e:  # noqa: BLE001 - a header Python cannot read is a difference
        return [('error', str(e))]


def lines(text):
    return (text or '').replace('\r\n', '\n').replace('\r', '\n')


def body_parts(part, found):
    """Text and attachment parts of the message itself (enclosed messages not entered)."""
    if part.get_content_maintype() == 'multipart':
        for sub in part.iter_parts():
            body_parts(sub, found)
        return
    found.append(part)


def read_eml(path):
    with open(path, 'rb') as f:
        return email.message_from_binary_file(f, policy=email.policy.default)


def written_parts(part, verbatim_messages, found):
    """The parts this writer wrote: an enclosed message kept as its bytes (what the EML
    reader keeps of one) is the source's content, defects and all, and is not entered."""
    found.append(part)
    if part.get_content_maintype() == 'message' and verbatim_messages:
        return
    if part.is_multipart():
        for sub in part.get_payload():
            written_parts(sub, verbatim_messages, found)


def compare(expected, msg):
    """{field: (expected, got)} for every field that differs, and the defects."""
    diffs = {}
    got_subject = ' '.join(str(msg['subject'] or '').split())
    want_subject = ' '.join(expected['subject'].split())
    if got_subject != want_subject:
        diffs['subject'] = (want_subject, got_subject)
    for field, header in (('sender', 'from'), ('to', 'to'), ('cc', 'cc')):
        want = expected_addresses(expected[field])
        got = python_addresses(msg[header])
        if want != got:
            diffs[field] = (want, got)
    want_date = expected['date']
    got_date = None
    if msg['date'] is not None and msg['date'].datetime is not None:
        got_date = int(msg['date'].datetime.timestamp())
    if want_date != got_date:
        diffs['date'] = (want_date, got_date)

    parts = []
    body_parts(msg, parts)
    texts = {'text/plain': None, 'text/html': None}
    attachments = []
    for part in parts:
        ctype = part.get_content_type()
        if part.get_content_disposition() != 'attachment' and ctype in texts:
            if texts[ctype] is None:
                texts[ctype] = part.get_content()
            continue
        if part.get_content_disposition() == 'attachment':
            if part.get_content_maintype() == 'message':
                attachments.append((part.get_filename(), None))
            else:
                data = part.get_payload(decode=True) or b''
                attachments.append((part.get_filename(), hashlib.sha256(data).hexdigest()))
    for field, ctype in (('plain', 'text/plain'), ('html', 'text/html')):
        want, got = lines(expected[field]), lines(texts[ctype])
        if want != got:
            diffs[field] = (want[:200], got[:200])
    want_attachments = expected['attachments']
    names_ok = [a['name'] for a in want_attachments] == [a[0] for a in attachments]
    bytes_ok = names_ok and all(
        got is None or got == want['sha256']
        for want, (_, got) in zip(want_attachments, attachments))
    if not names_ok:
        diffs['attachment-names'] = ([a['name'] for a in want_attachments],
                                     [a[0] for a in attachments])
    elif not bytes_ok:
        diffs['attachment-bytes'] = ('sha256', 'differs')

    part_defects, header_defects = [], []
    ours = []
    written_parts(msg, expected['file'].startswith('eml/'), ours)
    for part in ours:
        part_defects += [f'{part.get_content_type()}: {type(d).__name__}' for d in part.defects]
        for name, value in part.items():
            for d in getattr(value, 'defects', ()):
                if any(name.lower() in names and text in str(d)
                       for names, text in UNDERSTOOD_HEADER_DEFECTS):
                    UNDERSTOOD_COUNTS[str(d)] = UNDERSTOOD_COUNTS.get(str(d), 0) + 1
                else:
                    header_defects.append(f'{name}: {d}')
    if part_defects:
        diffs['part-defects'] = (sorted(set(part_defects)), None)
    if header_defects:
        diffs['header-defects'] = (sorted(set(header_defects)), None)
    return diffs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--writer', required=True)
    parser.add_argument('--corpus', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--known', required=True)
    parser.add_argument('--verbose', action='store_true')
    args = parser.parse_args()

    known = {}
    with open(args.known, encoding='utf-8') as f:
        for row in f:
            if row.startswith('#') or not row.strip():
                continue
            file, field, reason = row.rstrip('\n').split('\t', 2)
            known[(file, field)] = reason

    run = subprocess.run([args.writer, args.corpus, args.work], capture_output=True, check=True)
    records = [json.loads(line) for line in run.stdout.decode('utf-8').splitlines() if line]
    if not records:
        print('no corpus files: skipped')
        return 77

    unexpected, seen_known = [], set()
    counts = {}
    for record in records:
        if 'error' in record:
            continue  # the reader's matter, checked by the corpus suites
        try:
            diffs = compare(record, read_eml(record['eml']))
        except Exception as e:  # noqa: BLE001 - a file Python cannot read at all
            diffs = {'parse': (None, repr(e))}
        for field, (want, got) in diffs.items():
            counts[field] = counts.get(field, 0) + 1
            key = (record['file'], field)
            if key in known:
                seen_known.add(key)
                continue
            unexpected.append((record['file'], field, want, got))

    checked = sum(1 for r in records if 'error' not in r)
    print(f'{checked} files written and read by Python\'s email package')
    for field, count in sorted(counts.items()):
        print(f'  {field}: {count} files differ')
    for defect, count in sorted(UNDERSTOOD_COUNTS.items()):
        print(f'  understood header defect ({count} times): {defect}')
    stale = sorted(set(known) - seen_known)
    for file, field in stale:
        print(f'known difference no longer seen: {file}\t{field}')
    for file, field, want, got in unexpected:
        print(f'UNEXPECTED {file}\t{field}')
        if args.verbose:
            print(f'    want: {want!r}\n    got:  {got!r}')
    return 1 if unexpected else 0


if __name__ == '__main__':
    sys.exit(main())
