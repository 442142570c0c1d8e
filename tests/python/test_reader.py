"""The Lodrix classes driven from Python by name, as scripts drive them: the README
example, walking the property tree, attachments, an export, and a failed load. Runs
against the registry file the build writes (LODRIX_REGISTRY)."""

import contextlib
import datetime
import io
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import lodrix

SOURCE_DIR = os.environ.get("LODRIX_SOURCE_DIR", "")
SAMPLE = os.path.join(SOURCE_DIR, "samples", "quarterly-review.msg")
CLI = os.environ.get("LODRIX_CLI")
CORPUS_DIR = os.environ.get("LODRIX_CORPUS_DIR", "")

# The example of the README, verbatim; it runs in the source folder.
README_EXAMPLE = '''\
import lodrix
r = lodrix.Dispatch("Lodrix.VandrellMsgReader")
r.FileName = "samples/quarterly-review.msg"; r.FileFormat = lodrix.mfMSG; r.Execute()
print(r.Subject, r.Properties.AttachmentCount)
'''

ATTACH_DATA_OBJECT = 0x3701000D
MAX_DEPTH = 8  # the sample nests one embedded message; deeper trees would be a fault


def setUpModule():
    registry = os.environ.get("LODRIX_REGISTRY", "")
    if not os.path.isfile(registry):
        raise unittest.SkipTest("no registry file of the build (LODRIX_REGISTRY): liblodrix.so "
                                "is not registered")


def cli_show(path):
    output = subprocess.run([CLI, "show", "--json", path], check=True, capture_output=True,
                            text=True).stdout
    return json.loads(output.splitlines()[0])


class ReaderTest(unittest.TestCase):
    def setUp(self):
        self.reader = lodrix.Dispatch("Lodrix.VandrellMsgReader")
        self.temp = tempfile.TemporaryDirectory()
        self.addCleanup(self.temp.cleanup)

    def load(self, path=SAMPLE, file_format=None):
        self.reader.FileName = path
        self.reader.FileFormat = lodrix.mfMSG if file_format is None else file_format
        self.reader.Execute()
        return self.reader

    def test_readme_example(self):
        output = io.StringIO()
        cwd = os.getcwd()
        os.chdir(SOURCE_DIR)
        try:
            with contextlib.redirect_stdout(output):
                exec(README_EXAMPLE, {})
        finally:
            os.chdir(cwd)
        self.assertEqual(output.getvalue(), "Quarterly review \u2013 agenda and venue 2\n")

    def test_enumerations_from_the_registered_type_library(self):
        self.assertEqual((lodrix.mfMSG, lodrix.mfEML, lodrix.mfTNEF), (0, 1, 2))
        self.assertEqual((lodrix.mmpLowest, lodrix.mmpNormal, lodrix.mmpHighest), (0, 2, 4))
        self.assertIs(lodrix.MessageFormat.mfEML, lodrix.mfEML)
        self.assertEqual(lodrix.pcGeneral, 0)
        self.assertIn("mfTNEF", dir(lodrix))
        with self.assertRaises(AttributeError):
            lodrix.mfNoSuchFormat

    def test_new_reader(self):
        self.assertEqual(self.reader.FileFormat, lodrix.mfMSG)
        self.assertIs(self.reader.AllowUI, True)
        self.assertEqual(self.reader.Subject, "")
        self.assertIsNone(self.reader.Properties)
        self.assertIn("Execute", dir(self.reader))

    @unittest.skipUnless(CLI, "LODRIX_CLI names the lodrix command")
    def test_fields_agree_with_the_command(self):
        reader = self.load()
        shown = cli_show(SAMPLE)
        self.assertEqual(reader.Subject, shown["subject"])
        self.assertEqual(reader.SenderName, shown["sender_name"])
        self.assertEqual(reader.SenderAddress, shown["sender_address"])
        self.assertEqual(reader.MessageDate,
                         datetime.datetime.fromisoformat(shown["date"]))
        self.assertEqual(reader.Properties.AttachmentCount, len(shown["attachments"]))
        self.assertEqual(reader.Priority, lodrix.mmpHigh)

    def test_fields(self):
        reader = self.load()
        self.assertIn("Alice Example", reader.SenderName)
        self.assertEqual(reader.SenderAddress, "alice@example.com")
        self.assertIn("Bob Builder", reader.RecipientName)
        self.assertIn("Carol Jones", reader.CC)
        self.assertIn("Z\u00fcrich", reader.Body)
        self.assertIn("<b>Thursday at 10:00</b>", reader.HTMLBody)
        self.assertTrue(reader.RTFBody.startswith("{\\rtf1"))
        self.assertIsInstance(reader.MessageDate, datetime.datetime)
        self.assertEqual(reader.MessageDate.date(), datetime.date(2024, 5, 14))
        self.assertIsInstance(reader._get("MessageDate", date_as_float=True), float)

    def test_walk_the_property_tree(self):
        seen = []

        def walk(props, depth):
            self.assertLess(depth, MAX_DEPTH)
            for i in range(props.Count):
                item = props.Items(i)
                tag = item.TagID & 0xFFFFFFFF
                self.assertIsInstance(item.Value, str)
                self.assertIsInstance(item.ValueLength, int)
                self.assertIsInstance(item.Category, int)
                seen.append((depth, tag, item.Value))
                walk(item.SubProperties, depth + 1)

        root = self.load().Properties
        walk(root, 0)
        self.assertIn((0, 0x0037001F, "Quarterly review \u2013 agenda and venue"), seen)
        # The embedded message hangs below its attachment container.
        self.assertIn(ATTACH_DATA_OBJECT, [tag for depth, tag, _ in seen if depth == 1])
        self.assertTrue(any(depth == 2 and value == "Re: Room booking for 16 May"
                            for depth, _, value in seen))
        self.assertEqual(root.Items[0].TagID, root.Items(0).TagID)
        with self.assertRaises(lodrix.DispatchError) as caught:
            root.Items(root.Count)
        self.assertIn("List index out of bounds", caught.exception.description)

    def test_property_put(self):
        item = self.load().Properties.Items(0)
        length = item.ValueLength
        item.Value = 42
        self.assertEqual(item.Value, "42")
        self.assertEqual(item.ValueLength, length)

    def test_get_property_as_string(self):
        props = self.load().Properties
        self.assertEqual(props.GetPropertyAsString(0x0037001F, False),
                         "Quarterly review \u2013 agenda and venue")
        self.assertEqual(props.GetPropertyAsString(0x7FFF001F, True), "")

    def test_attachments(self):
        props = self.load().Properties
        self.assertEqual(props.AttachmentCount, 2)
        self.assertEqual(props.Attachments(0).GetAttachmentName(0), "quarterly-agenda.txt")
        embedded = props.Attachments(1)
        self.assertGreater(embedded.SubProperties.Count, 0)

        for i in range(props.AttachmentCount):
            props.SaveAttachment(i, os.path.join(self.temp.name, f"saved-{i}"))
        with open(os.path.join(self.temp.name, "saved-0"), "rb") as saved:
            self.assertEqual(len(saved.read()), 158)
        if CLI:
            out = os.path.join(self.temp.name, "cli")
            subprocess.run([CLI, "attachments", SAMPLE, "-o", out], check=True,
                           capture_output=True)
            for i, name in enumerate(["quarterly-agenda.txt", "Re_ Room booking for 16 May.msg"]):
                with open(os.path.join(out, name), "rb") as expected, \
                        open(os.path.join(self.temp.name, f"saved-{i}"), "rb") as saved:
                    self.assertEqual(saved.read(), expected.read(), name)

    def test_export(self):
        props = self.load().Properties
        target = os.path.join(self.temp.name, "report.txt")
        props.SaveToText(target, False)
        with open(target, "rb") as report:
            self.assertIn("Quarterly review".encode(), report.read())

    def test_failed_execute(self):
        missing = os.path.join(self.temp.name, "no-such.msg")
        self.reader.FileName = missing
        with self.assertRaises(lodrix.DispatchError) as caught:
            self.reader.Execute()
        error = caught.exception
        self.assertEqual(str(error), f"File {missing} is not found.")
        self.assertEqual(error.description, f"File {missing} is not found.")
        self.assertEqual(error.source, "Lodrix.VandrellMsgReader")
        self.assertGreaterEqual(error.hresult, 0x80000000)
        self.assertEqual(self.reader.LastErrorMessage, "")

    def test_binary_content_read_as_eml_fails_with_what_it_looks_like(self):
        # The module reads with the format asked for; the .eml reader refuses a PDF
        # document in the words the command uses.
        pdf = os.path.join(self.temp.name, "report.eml")
        with open(pdf, "wb") as out:
            out.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        with self.assertRaises(lodrix.DispatchError) as caught:
            self.load(pdf, lodrix.mfEML)
        self.assertEqual(str(caught.exception),
                         f"File {pdf} is a PDF document, not a mail message")

    def test_file_name_with_non_ascii_characters(self):
        path = os.path.join(self.temp.name, "Quartalsbericht Zürich 季度.msg")
        shutil.copyfile(SAMPLE, path)
        self.assertEqual(self.load(path).Subject, "Quarterly review \u2013 agenda and venue")

    def test_formats(self):
        for name, file_format in [("quarterly-review.eml", lodrix.mfEML),
                                  ("winmail.dat", lodrix.mfTNEF)]:
            with self.subTest(name=name):
                reader = self.load(os.path.join(SOURCE_DIR, "samples", name), file_format)
                self.assertIn("Quarterly review", reader.Subject)

    def test_about_without_ui(self):
        self.reader.AllowUI = False
        self.reader.About()
        self.assertIn("Lodrix", self.reader.LastErrorMessage)


@unittest.skipUnless(CLI and os.path.isdir(CORPUS_DIR), "needs the corpus and LODRIX_CLI")
class CorpusTest(unittest.TestCase):
    """Every corpus message read through the module gives the fields `lodrix show` gives."""

    FORMATS = {"msg": "mfMSG", "eml": "mfEML", "tnef": "mfTNEF"}

    def test_fields_agree_with_the_command(self):
        files = sorted(os.path.join(root, name)
                       for folder in self.FORMATS
                       for root, _, names in os.walk(os.path.join(CORPUS_DIR, folder))
                       for name in names)
        self.assertTrue(files)
        output = subprocess.run([CLI, "show", "--json", *files], capture_output=True,
                                text=True).stdout
        shown = [json.loads(line) for line in output.splitlines()]
        self.assertEqual(len(shown), len(files))
        reader = lodrix.Dispatch("Lodrix.VandrellMsgReader")
        for path, expected in zip(files, shown):
            if not expected["ok"]:
                continue
            with self.subTest(file=os.path.relpath(path, CORPUS_DIR)):
                reader.FileFormat = getattr(lodrix, self.FORMATS[expected["format"]])
                reader.FileName = path
                reader.Execute()
                self.assertEqual(reader.Subject, expected["subject"])
                self.assertEqual(reader.SenderName, expected["sender_name"])
                self.assertEqual(reader.SenderAddress, expected["sender_address"])
                self.assertEqual(reader.RecipientName, expected["to"])
                self.assertEqual(reader.CC, expected["cc"])
                self.assertEqual(reader.BCC, expected["bcc"])
                props = reader.Properties
                names = [props.Attachments(i).GetAttachmentName(i)
                         for i in range(props.AttachmentCount)]
                self.assertEqual(names, [a["name"] for a in expected["attachments"]])


if __name__ == "__main__":
    unittest.main()
