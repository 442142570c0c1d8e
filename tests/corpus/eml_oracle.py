#!/usr/bin/python3
"""Black-box oracle for the EML corpus test: reads each .eml file named on the command line
with Python's `email` package and prints one tab-separated line per file:

    path  subject  sender  attachments  has_plain  has_html

subject and sender (the first From address) are hex of their UTF-8 text; attachments counts leaf parts that are not inline text bodies
(message/* parts count as one and are not entered); has_plain and has_html are 0 or 1.
A file Python cannot read prints "path\tERROR\t<reason>".
"""
import email
import email.policy
import sys


def hexed(text):
    return ("" if text is None else str(text)).encode("utf-8", errors="replace").hex()


def leaves(part):
    """Leaf parts, message/* parts (an enclosed message, a delivery status) kept whole."""
    if part.get_content_maintype() == "message" or not part.is_multipart():
        yield part
        return
    for sub in part.get_payload():
        yield from leaves(sub)


def describe(path):
    with open(path, "rb") as handle:
        msg = email.message_from_binary_file(handle, policy=email.policy.default)
    subject = msg.get("subject", "")
    sender = ""
    try:
        from_header = msg.get("from")
        if from_header is not None and from_header.addresses:
            sender = from_header.addresses[0].addr_spec
    except Exception:  # malformed address header
        sender = ""
    attachments = 0
    has_plain = 0
    has_html = 0
    for part in leaves(msg):
        ctype = part.get_content_type()
        named = part.get_filename() is not None
        attached = part.get_content_disposition() == "attachment"
        if ctype in ("text/plain", "text/html") and not named and not attached:
            try:
                payload = part.get_payload(decode=True) or b""
            except Exception:
                payload = b""
            if payload.strip():
                if ctype == "text/plain":
                    has_plain = 1
                else:
                    has_html = 1
            continue
        if part is msg and not msg.is_multipart() and ctype.startswith("text/"):
            continue
        attachments += 1
    return "\t".join([path, hexed(subject), hexed(sender), str(attachments), str(has_plain),
                      str(has_html)])


def main():
    for path in sys.argv[1:]:
        try:
            print(describe(path))
        except Exception as error:  # report and go on with the next file
            print(f"{path}\tERROR\t{type(error).__name__}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
