// Lodview's main window on the offscreen platform: its controls, the load through the
// reader object, the lone winmail.dat, the tabs and the list, the failure box, and the
// --screenshot run of the program. What the window shows is checked against the library
// read directly (the model's accessors), which never passes through the automation server.
//
//   test_demo [window|corpus] [QTest options]
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "codepage/rtf_render.h"
#include "demo/Main.h"
#include "html/html_cleaner.h"
#include "kxmsg/formats.h"
#include "kxmsg/rtf_body.h"
#include "platform/stream.h"
#include "tests/support/eml_builder.h"

namespace {

using kx::test::Crlf;
using kx::test::MimeText;

// The macro and the text beside it are joined into one literal at compile time, so
// LODRIX_SOURCE_DIR must itself be a string literal, without a slash at its end.
QString SamplePath(const char* name) {
  return QStringLiteral(LODRIX_SOURCE_DIR "/samples/") + QLatin1String(name);
}

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// The pair is replaced before the lone carriage return. In the other order "a\r\nb" would first
// become "a\n\nb" and gain an empty line. With this order "a\r\nb\rc" gives "a\nb\nc".
QString WithLineFeeds(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// The rich-text page shows the rendering of the RTF body cleaned, as every HTML of a
// message is shown.
QString PlainTextOfCleanedHtml(const std::u16string& html) {
  QTextDocument document;
  // The cleaner works on UTF-8 and the document on UTF-16, hence the two conversions. The text is
  // then read with toPlainText, as Controls::RichText reads the page, so both sides treat blanks
  // and breaks alike.
  document.setHtml(QString::fromStdString(kx::html::CleanHtml(Q(html).toStdString())));
  return document.toPlainText();
}

// A failed check returns from this helper only: the failure is recorded, but the calling test goes
// on. The file is flushed and closed when `file` goes out of scope, so a caller can read it back
// at once.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  file.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file. A caller that must
// tell the two apart has to check for the file itself.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Calls `action`, which opens a modal dialog of the kind asked for, and `answer` on that
// dialog once it shows. False when no such dialog came up.
template <typename Dialog>
bool AnswerModal(const std::function<void()>& action, const std::function<void(Dialog*)>& answer) {
  // The lambda below holds references to the locals of this function. That works because the
  // action blocks in the dialog's own event loop, where the timer ticks, and returns before these
  // locals are gone.
  bool answered = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The cast gives null both when no modal dialog is up and when the one that is up is of
    // another kind. In both cases the poll goes on with the next tick.
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    // Stopped before the answer runs, so that a tick arriving while the answer handles events
    // cannot answer the same dialog twice.
    poll.stop();
    answered = true;
    answer(dialog);
  });
  poll.start();
  action();
  // Needed when the action returned without any dialog; after an answer the timer is already
  // stopped.
  poll.stop();
  return answered;
}

// Types `path` into a file dialog's name field and confirms it. (The dialog's own
// selectFile and accept consult its file system model, which a background thread fills:
// they may act on the folder before the model knows it.)
void Choose(QFileDialog* dialog, const QString& path) {
  // What is selected in the dialog's lists would win over the typed name.
  for (auto* view : dialog->findChildren<QAbstractItemView*>()) view->clearSelection();
  // This is the object name Qt's own widget-based file dialog gives its name field. The lookup
  // finds nothing in a dialog without such a widget.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(name != nullptr);
  name->setText(path);
  // QFileDialog declares done as protected while QDialog has it public. The cast makes the call
  // compile; as the method is virtual, the file dialog's own version still runs.
  static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
}

// An .eml message with a text body and the given attachments (name, bytes), each sent as
// application/ms-tnef the way mail servers wrap a TNEF stream.
QByteArray EmlWithAttachments(const std::vector<std::pair<QString, QByteArray>>& attachments) {
  // The boundary given here has to be the one the multipart header below names, or a reader would
  // find no parts.
  MimeText mime("b1");
  mime.Part({"Content-Type: text/plain; charset=us-ascii"}, "Outer body\n");
  for (const auto& [name, bytes] : attachments) {
    const std::string quoted = "\"" + name.toStdString() + "\"";
    std::string base64;
    const QByteArray encoded = bytes.toBase64();
    // MIME allows at most 76 characters in a base64 line. An attachment of 100 bytes encodes to
    // 136 characters and is sent as lines of 76 and 60, since mid() cuts the last piece short. An
    // empty attachment adds no line at all.
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
      base64 += encoded.mid(at, 76).toStdString() + "\n";
    }
    // The name goes into both headers, and the type is the same for every attachment, whatever its
    // name says. Tests that look at the MIME column rely on that.
    mime.Part({"Content-Type: application/ms-tnef; name=" + quoted,
               "Content-Disposition: attachment; filename=" + quoted,
               "Content-Transfer-Encoding: base64"},
              base64);
  }
  const std::string text =
      "From: Outer Sender <outer@example.com>\n"
      "To: Outer Reader <reader@example.com>\n"
      "Subject: Outer subject\n"
      "MIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\n"
      "\n" +
      mime.Build();
  return QByteArray::fromStdString(Crlf(text));
}

// What the window must show for a file, read with the library itself: the fields of the
// message, and the bodies and attachments of the TNEF stream it wraps when that is its
// only attachment. `error` is the reader's text when a load fails.
struct Expected {
  // Body and HTML are kept with single line feeds, the form the window's edits give back, while
  // the RTF stays as raw bytes to be rendered. Names and MIME tags run in parallel, one entry of
  // each per attachment. The error is optional rather than an empty string, so a load that fails
  // with an empty text still counts as failed.
  QString from, to, subject;
  QString body, html;
  std::string rtf;
  QStringList names, mime_tags;
  std::optional<QString> error;
};

// ATTACH_MIME_TAG, else the media type of the Content-Type header an .eml part keeps.
QString MimeTagOf(const kx::TMSGProperty& container) {
  // Both tags name the same property with different string types. The first one that has a text
  // wins; the header below is consulted only when both are empty.
  for (uint32_t tag : {0x370E001Fu, 0x370E001Eu}) {
    const std::u16string text = container.SubProperties().GetPropertyAsString(tag, false, false);
    if (!text.empty()) return Q(text);
  }
  const QString header = Q(container.SubProperties().GetPropertyAsString(0x003C0102, false, false));
  // Cuts the parameters off: "application/ms-tnef; name=x" gives "application/ms-tnef". Without a
  // semicolon indexOf gives -1, and left(-1) returns the whole header. An empty header gives an
  // empty tag.
  return header.left(header.indexOf(QLatin1Char(';'))).trimmed();
}

// Reads the file with the library's readers alone and never touches a window. The sender,
// recipient and subject always come from the outer message; `shown` then decides whether bodies
// and attachments come from it or from the stream inside. A failure anywhere ends in the error
// field, and what was read before it stays in the struct, so callers must look at the error first.
Expected ExpectedFor(const QString& path) {
  Expected expected;
  std::unique_ptr<kx::TKXMessage> outer;
  std::unique_ptr<kx::TKXMessage> inner;
  try {
    // The format comes from the viewer's own choice: 1 is .eml, 2 is TNEF and anything else .msg.
    // A wrong choice would therefore mislead both sides of the comparison alike, which is why the
    // file_format tests check that function on its own.
    const int format = lodview::FileFormatFor(path);
    const kx::MessageFormat kind = format == 1   ? kx::MessageFormat::kEml
                                   : format == 2 ? kx::MessageFormat::kTnef
                                                 : kx::MessageFormat::kMsg;
    outer = kx::MakeReader(kind);
    outer->LoadFromFile(QFile::encodeName(path).toStdString());
    expected.from = Q(outer->GetSenderName());
    expected.to = Q(outer->GetRecipientName());
    expected.subject = Q(outer->GetSubject());
    const kx::TMSGProperties* shown = &outer->Properties();
    // Both conditions must hold: a single attachment, and that name in any case, so "WinMail.DAT"
    // counts. With a second attachment the outer message stays the one shown.
    if (shown->GetAttachmentCount() == 1 &&
        QString::fromStdString(shown->GetAttachment(0)->GetAttachmentDisplayName(0)).toUpper() ==
            QLatin1String("WINMAIL.DAT")) {
      kx::TMemoryStream stream;
      shown->SaveAttachmentToStream(0, stream);
      // Puts the reader at the first byte, wherever the save left the position.
      stream.Seek(0, kx::SeekOrigin::kBegin);
      // The inner reader lives in a variable outside this block because `shown` points into it and
      // is used until the end of the try block.
      inner = kx::MakeReader(kx::MessageFormat::kTnef);
      inner->LoadFromStream(stream);
      shown = &inner->Properties();
    }
    for (int i = 0; i < shown->GetAttachmentCount(); ++i) {
      const kx::TMSGProperty* container = shown->GetAttachment(i);
      expected.names << QString::fromStdString(container->GetAttachmentDisplayName(i));
      expected.mime_tags << MimeTagOf(*container);
    }
    expected.body = WithLineFeeds(Q(shown->GetBody()));
    expected.html = WithLineFeeds(Q(shown->GetHTMLBody()));
    expected.rtf = kx::RtfBodyBytes(*shown);
  } catch (const std::exception& error) {
    QString text = QString::fromUtf8(error.what());
    // Follows the window's wording, which ends a message with a full stop. The test compares
    // character codes: a text ending in a letter, a digit or a question mark gets the stop, while
    // one ending in '.', '!' or ')' is left as it is.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    expected.error = text;
  }
  return expected;
}

// The window's controls, by the names the form gives them.
struct Controls {
  // Keeps a reference to the window, so the window must outlive this object. Controls are looked
  // up anew at each call and nothing is cached.
  explicit Controls(TfrmMain& window) : window(window) {}
  template <typename T>
  T* Get(const char* name) const {
    // Searches the whole tree below the window and matches both name and type. The result is null
    // when either differs, and the shorthands below use it without a check.
    return window.findChild<T*>(QString::fromLatin1(name));
  }
  QLineEdit* Edit(const char* name) const { return Get<QLineEdit>(name); }
  QTabWidget* Pages() const { return Get<QTabWidget>("pcBody"); }
  QListView* List() const { return Get<QListView>("lvAttachments"); }
  QStandardItemModel* Items() const { return qobject_cast<QStandardItemModel*>(List()->model()); }
  // Reads one column of the attachment list from top to bottom: 0 holds the names, 1 the MIME
  // tags. Each row must have an item in that column. An empty list gives an empty result, equal to
  // the empty list in Expected.
  QStringList Column(int column) const {
    QStringList texts;
    for (int row = 0; row < Items()->rowCount(); ++row) texts << Items()->item(row, column)->text();
    return texts;
  }
  // The text as it stands (toPlainText would turn no-break spaces into blanks).
  static QString TextOf(const QPlainTextEdit* edit) {
    // The raw text separates paragraphs with U+2029, so each of these becomes the line feed it
    // stood for. A body of "a" and "b" on two lines comes back as "a\nb", comparable with
    // WithLineFeeds.
    return edit->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  }
  QString PlainBody() const { return TextOf(Get<QPlainTextEdit>("reBody")); }
  QString HtmlSource() const { return TextOf(Get<QPlainTextEdit>("reHTML")); }
  QString RichText() const { return Get<QTextBrowser>("reRTFBody")->toPlainText(); }
  bool RichTab() const { return Pages()->isTabVisible(lodview::kRichTextPage); }
  bool HtmlTab() const { return Pages()->isTabVisible(lodview::kHtmlPage); }

  TfrmMain& window;
};

// Compares what the window shows after loading `path` with the library's reading.
void CheckShows(TfrmMain& window, const QString& path) {
  // The expectation is read before the window opens the file, by a separate reader. The checks
  // below return from this function at the first difference, but the calling test continues after
  // it.
  const Expected expected = ExpectedFor(path);
  const Controls c(window);
  window.OpenFile(path);
  if (expected.error) {
    // When the library refuses the file, the window has to refuse it with the same text. What the
    // window goes on showing is not looked at here, since it may be an earlier message.
    QCOMPARE(window.LastFailure(), *expected.error);
    return;
  }
  QCOMPARE(window.LastFailure(), QString());
  QCOMPARE(c.Edit("edFrom")->text(), expected.from);
  QCOMPARE(c.Edit("edTo")->text(), expected.to);
  QCOMPARE(c.Edit("edSubject")->text(), expected.subject);
  QCOMPARE(c.Column(0), expected.names);
  QCOMPARE(c.Column(1), expected.mime_tags);
  // Asks whether the list would show if the window did, so the comparison also holds for a window
  // that is not on screen.
  QCOMPARE(c.List()->isVisibleTo(&window), !expected.names.isEmpty());
  QCOMPARE(c.PlainBody(), expected.body);
  QCOMPARE(c.HtmlSource(), expected.html);
  QCOMPARE(c.HtmlTab(), !expected.html.isEmpty());
  QVERIFY(c.Pages()->isTabVisible(lodview::kPlainTextPage));
  // The RTF went through the server as text and came back as RTF: it must render as the
  // bytes the file holds do.
  const QString rich =
      expected.rtf.empty() ? QString()
                           : PlainTextOfCleanedHtml(kx::RenderRtfAsHtml(expected.rtf));
  // A null string equals an empty one here, so a message without RTF must leave the page blank.
  QCOMPARE(c.RichText(), rich);
  // Only the missing tab is required. RTF that renders to nothing leaves the tab's state open, and
  // only its text is compared above.
  if (expected.rtf.empty()) QVERIFY(!c.RichTab());
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the slot of the same name. Nearly every test builds a window of its
// own, opens files in it and compares through CheckShows and Controls, while the files the tests
// write share one scratch folder. Tests keep the failure box off unless the box is what they
// check, and then AnswerModal closes it.
class LodviewWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void controls_data();
  void controls();
  void window();
  void pages_and_list_at_start();
  void open_dialog();
  void file_format_by_name_data();
  void file_format_by_name();
  void file_format_by_content_data();
  void file_format_by_content();
  void content_that_is_no_message_fails_data();
  void content_that_is_no_message_fails();
  void rtf_text_back_to_rtf();
  void samples_data();
  void samples();
  void list_hides_and_body_regains_height();
  void same_message_twice_same_layout();
  void lone_winmail_dat_shows_the_stream_inside();
  void winmail_dat_beside_another_attachment_is_listed();
  void tabs_of_a_plain_text_message();
  void missing_file_shows_error_box_and_window_keeps_working();
  void server_not_registered_shows_error_box();
  void dropped_file_loads();
  void double_click_saves_attachment();
  void screenshot_writes_picture();
  void screenshot_of_missing_file_fails();

 private:
  // One folder for all tests of the class, removed with the object. A file written by one test is
  // still there for the next, so names have to differ where that matters: "missing.msg" in
  // particular must never be created here.
  QTemporaryDir scratch_;
};

void LodviewWindowTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("place");
  QTest::addColumn<QString>("caption");
  // A default rectangle is not valid, and controls() skips the geometry check for such a row. An
  // empty parent name likewise skips the parent check.
  const QRect any;
  // The row's name is the control's own name, so a failure report points at the control. Places
  // are x, y, width and height relative to the parent, not to the window.
  auto row = [](const char* name, const char* kind, const char* parent, QRect place,
                const char* caption) {
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                        << QString::fromLatin1(parent) << place << QString::fromUtf8(caption);
  };
  row("lblFileName", "QLabel", "frmMain", {5, 16, 65, 13}, "FileName:");
  row("edFileName", "QLineEdit", "frmMain", {72, 13, 475, 21}, "");
  row("btnFileName", "QPushButton", "frmMain", {550, 12, 21, 21}, "...");
  row("btnLoad", "QPushButton", "frmMain", {240, 48, 100, 25}, "Load message");
  row("gbMessage", "QGroupBox", "frmMain", {5, 80, 580, 345}, " Message ");
  row("lblFrom", "QLabel", "gbMessage", {11, 23, 55, 13}, "From:");
  row("lblTo", "QLabel", "gbMessage", {11, 50, 55, 13}, "To:");
  row("lblSubject", "QLabel", "gbMessage", {11, 77, 55, 13}, "Subject:");
  row("edFrom", "QLineEdit", "gbMessage", {72, 19, 449, 21}, "");
  row("edTo", "QLineEdit", "gbMessage", {72, 46, 449, 21}, "");
  row("edSubject", "QLineEdit", "gbMessage", {72, 73, 449, 21}, "");
  // The tabs end where the list begins: 104 + 179 = 283. With the list's 60 that makes 343, inside
  // the group box's 345. Changing one of these numbers means changing the others, here and in the
  // layout test.
  row("pcBody", "QTabWidget", "gbMessage", {2, 104, 576, 179}, "");
  row("lvAttachments", "QListView", "gbMessage", {2, 283, 576, 60}, "");
  // No parent is given for the three pages because QTabWidget moves its pages into a stack widget
  // of its own. Their caption is the text of the tab.
  row("tsPlainText", "QWidget", "", any, "Plain text");
  row("tsRTFBody", "QWidget", "", any, "Rich text");
  row("tsHTML", "QWidget", "", any, "HTML");
  row("reBody", "QPlainTextEdit", "tsPlainText", any, "");
  row("reRTFBody", "QTextBrowser", "tsRTFBody", any, "");
  row("reHTML", "QPlainTextEdit", "tsHTML", any, "");
  row("odFileName", "QFileDialog", "frmMain", any, "");
}

void LodviewWindowTest::controls() {
  QFETCH(QString, name);
  QFETCH(QString, kind);
  QFETCH(QString, parent);
  QFETCH(QRect, place);
  QFETCH(QString, caption);
  TfrmMain window;
  auto* control = window.findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  // Derived classes pass as well; on failure the message gives the class the control really has.
  QVERIFY2(control->inherits(kind.toLatin1()), control->metaObject()->className());
  if (!parent.isEmpty()) QCOMPARE(control->parentWidget()->objectName(), parent);
  if (place.isValid()) QCOMPARE(control->geometry(), place);
  if (auto* label = qobject_cast<QLabel*>(control)) {
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // The edit's name follows from the label's: "lblSubject" without its first three letters is
    // "Subject", which gives "edSubject".
    const QString buddy = name == QLatin1String("lblFileName") ? QStringLiteral("edFileName")
                                                               : QStringLiteral("ed") + name.mid(3);
    QVERIFY(label->buddy() != nullptr);
    QCOMPARE(label->buddy()->objectName(), buddy);
  } else if (auto* button = qobject_cast<QPushButton*>(control)) {
    QCOMPARE(button->text(), caption);
  } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
    QCOMPARE(box->title(), caption);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    // The file name is the only line the user may type in; the message's fields are for reading.
    QCOMPARE(edit->isReadOnly(), name != QLatin1String("edFileName"));
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->lineWrapMode(), QPlainTextEdit::NoWrap);
  } else if (!caption.isEmpty()) {
    // Of the controls left over, only the tab pages have a caption. The tab widget, the list, the
    // rich-text view and the dialog end without a further check.
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("pcBody"));
    const int index = pages->indexOf(control);
    QVERIFY(index >= 0);
    QCOMPARE(pages->tabText(index), caption);
    // Each page holds its edit over its whole client area.
    QWidget* editor =
        control->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).value(0);
    QVERIFY(editor != nullptr);
    // A layout sizes the children of a page once the page is shown, so the window has to be
    // visible and the page current before the geometries can be compared.
    window.show();
    pages->setCurrentIndex(index);
    QCOMPARE(editor->geometry(), control->rect());
  }
}

void LodviewWindowTest::window() {
  TfrmMain window;
  QCOMPARE(window.objectName(), QStringLiteral("frmMain"));
  QCOMPARE(window.windowTitle(), QStringLiteral("Lodview - Lodrix demo viewer"));
  QCOMPARE(window.size(), QSize(592, 432));
  // Equal limits mean that the window cannot be resized, in keeping with the maximize button ruled
  // out below.
  QCOMPARE(window.minimumSize(), window.maximumSize());
  const Qt::WindowFlags flags = window.windowFlags();
  QVERIFY(flags & Qt::WindowMinimizeButtonHint);
  QVERIFY(flags & Qt::WindowSystemMenuHint);
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(window.acceptDrops());
  // The file name starts as the bundled sample in the program's data folder.
  const QString start = Controls(window).Edit("edFileName")->text();
  QCOMPARE(start, lodview::ProgramDataFolder() + QStringLiteral("quarterly-review.msg"));
  QVERIFY(QDir::isAbsolutePath(start));
  // Centred on the screen.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // One pixel of tolerance for integer halves: an even width has no middle pixel. A width of 592
  // runs from 0 to 591 and has its centre at 295, so rounding alone can shift the result by one.
  QVERIFY(qAbs(window.geometry().center().x() - screen.center().x()) <= 1);
  QVERIFY(qAbs(window.geometry().center().y() - screen.center().y()) <= 1);
}

void LodviewWindowTest::pages_and_list_at_start() {
  TfrmMain window;
  // A modal box would hold up the test, as nobody is there to close it. With the box off, a
  // failure can still be read from LastFailure.
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  QCOMPARE(c.Pages()->tabPosition(), QTabWidget::South);
  QCOMPARE(c.Pages()->count(), 3);
  // QCOMPARE wants the same type on both sides, so the page constant is turned into an int.
  QCOMPARE(c.Pages()->currentIndex(), int{lodview::kPlainTextPage});
  QVERIFY(!c.List()->isVisible());
  QCOMPARE(c.List()->viewMode(), QListView::IconMode);
  QCOMPARE(c.List()->editTriggers(), QAbstractItemView::NoEditTriggers);
  QCOMPARE(c.Items()->columnCount(), 2);
  QCOMPARE(c.Items()->horizontalHeaderItem(0)->text(), QStringLiteral("Name"));
  QCOMPARE(c.Items()->horizontalHeaderItem(1)->text(), QStringLiteral("MIME Tag"));
  QVERIFY(c.Get<QTextBrowser>("reRTFBody")->isReadOnly());
  // Together with the next check this makes sure that a click on a link in a message neither
  // starts a browser nor replaces the page shown.
  QVERIFY(!c.Get<QTextBrowser>("reRTFBody")->openExternalLinks());
  QVERIFY(!c.Get<QTextBrowser>("reRTFBody")->openLinks());
}

void LodviewWindowTest::open_dialog() {
  TfrmMain window;
  const Controls c(window);
  auto* dialog = c.Get<QFileDialog>("odFileName");
  QCOMPARE(dialog->defaultSuffix(), QStringLiteral("msg"));
  QCOMPARE(dialog->nameFilters(),
           QStringList({QStringLiteral("Outlook messages (*.msg)"),
                        QStringLiteral("Outlook Express messages (*.eml)"),
                        QStringLiteral("TNEF files (winmail.dat) (*.dat)")}));
  // The dialog starts at the edit's file; what the user confirms replaces the edit's text.
  c.Edit("edFileName")->setText(SamplePath("quarterly-review.msg"));
  // A folder of its own, so the file chosen lies elsewhere than the one the dialog starts in, and
  // taking over the name alone would not be enough.
  QVERIFY(QDir(scratch_.path()).mkpath(QStringLiteral("chosen")));
  const QString chosen = scratch_.filePath(QStringLiteral("chosen/other.msg"));
  // QFile::copy does not overwrite, so the target must not exist yet.
  QVERIFY(QFile::copy(SamplePath("quarterly-review.msg"), chosen));
  QString started_in, started_with;
  QVERIFY(AnswerModal<QFileDialog>([&] { window.btnFileNameClick(); },
                                   [&](QFileDialog* shown) {
                                     // Folder and selection are noted before Choose changes them.
                                     started_in = shown->directory().absolutePath();
                                     started_with = shown->selectedFiles().value(0);
                                     Choose(shown, chosen);
                                   }));
  // Only the folder of this path is used; "x" need not exist.
  QCOMPARE(started_in, QFileInfo(SamplePath("x")).absolutePath());
  QCOMPARE(started_with, SamplePath("quarterly-review.msg"));
  QCOMPARE(c.Edit("edFileName")->text(), chosen);
  // Cancelling leaves it.
  QVERIFY(AnswerModal<QFileDialog>([&] { window.btnFileNameClick(); },
                                   [](QFileDialog* shown) { shown->reject(); }));
  QCOMPARE(c.Edit("edFileName")->text(), chosen);
}

void LodviewWindowTest::file_format_by_name_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("format");
  // Names that do not exist: the extension alone decides, and anything but .eml and .dat
  // goes to the .msg reader, which reports the missing file.
  QTest::newRow(".eml") << "/nowhere/a.eml" << 1;
  // Upper and lower case in an extension must make no difference.
  QTest::newRow(".EmL") << "/nowhere/a.EmL" << 1;
  QTest::newRow(".dat") << "/nowhere/mail.dat" << 2;
  QTest::newRow("WINMAIL.DAT") << "/nowhere/WINMAIL.DAT" << 2;
  // The last extension counts, not the first one found in the name.
  QTest::newRow("two points") << "/nowhere/a.eml.dat" << 2;
  QTest::newRow(".msg") << "/nowhere/a.msg" << 0;
  // The extension is compared as a whole: one that merely begins with "eml" is not enough.
  QTest::newRow(".emlx") << "/nowhere/a.emlx" << 0;
  QTest::newRow("no extension") << "/nowhere/message" << 0;
  QTest::newRow("empty") << "" << 0;
}

void LodviewWindowTest::file_format_by_name() {
  QFETCH(QString, name);
  QFETCH(int, format);
  QCOMPARE(lodview::FileFormatFor(name), format);
}

void LodviewWindowTest::file_format_by_content_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<int>("format");
  const QByteArray tnef = ReadFile(SamplePath("winmail.dat"));
  const QByteArray msg = ReadFile(SamplePath("quarterly-review.msg"));
  const QByteArray eml = ReadFile(SamplePath("quarterly-review.eml"));
  QTest::newRow("TNEF as .tnef") << "a.tnef" << tnef << 2;
  // Unlike .eml and .dat, .msg does not settle the matter for a file that exists: the content
  // decides, and MIME text goes to the .eml reader.
  QTest::newRow("MIME text as .msg") << "a.msg" << eml << 1;
  QTest::newRow("compound file, no extension") << "message" << msg << 0;
  QTest::newRow("TNEF, no extension") << "winmail" << tnef << 2;
  // The extension wins where it names a format.
  QTest::newRow("compound file as .eml") << "a.eml" << msg << 1;
  // The mirror case: the same text that gives 1 under a .msg name gives 2 here, because .dat
  // already names a format.
  QTest::newRow("MIME text as .dat") << "a.dat" << eml << 2;
}

void LodviewWindowTest::file_format_by_content() {
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(int, format);
  const QString path = scratch_.filePath(name);
  WriteFile(path, content);
  QCOMPARE(lodview::FileFormatFor(path), format);
}

void LodviewWindowTest::content_that_is_no_message_fails_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("says");
  const QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // Judged by its content, as the command judges it ...
  QTest::newRow("PDF as .msg") << "a.msg" << pdf << "is a PDF document, not a mail message.";
  QTest::newRow("text, no extension")
      << "notes" << QByteArray("Hello world: a text.\n") << "is not a mail message.";
  // The length is stated, so the array holds exactly these eight bytes.
  QTest::newRow("Outlook archive") << "b.pst" << QByteArray("!BDN\x1F\x4E\x8A\x2E", 8)
                                   << "is an Outlook archive (.pst), not a mail message.";
  // ... and under an .eml name the .eml reader refuses binary content in the same words.
  QTest::newRow("PDF as .eml") << "c.eml" << pdf << "is a PDF document, not a mail message.";
}

void LodviewWindowTest::content_that_is_no_message_fails() {
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(QString, says);
  const QString path = scratch_.filePath(name);
  WriteFile(path, content);
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.OpenFile(path);
  // The whole message is compared, path included, for example "File .../a.msg is a PDF document,
  // not a mail message."
  QCOMPARE(window.LastFailure(), QStringLiteral("File ") + path + QLatin1Char(' ') + says);
  // The window keeps working.
  window.OpenFile(SamplePath("quarterly-review.eml"));
  // A successful load clears the text of the failure before it; otherwise the old message would
  // still be there.
  QCOMPARE(window.LastFailure(), QString());
}

void LodviewWindowTest::rtf_text_back_to_rtf() {
  // Plain ASCII, control words and braces included, passes unchanged.
  QCOMPARE(lodview::RtfBytesOf(u"{\\rtf1 plain}"), std::string("{\\rtf1 plain}"));
  // U+00E9 is 233. The escape sits in a group that sets its own count of one fallback character,
  // the question mark, and the closing brace restores the count that was in force outside.
  QCOMPARE(lodview::RtfBytesOf(u"\u00e9"), std::string("{\\uc1\\u233?}"));
  // \u takes a signed number.
  QCOMPARE(lodview::RtfBytesOf(u"\uFFFD"), std::string("{\\uc1\\u-3?}"));
  // Whatever the body says of fallback characters, the escape stands for its character
  // alone, and the text around it keeps its own count (the blank after \u8364 ends the
  // control word).
  const std::string rtf = lodview::RtfBytesOf(u"{\\rtf1\\ansi\\uc0 caf\u00e9 \u20ac\\u8364 ok}");
  QCOMPARE(Q(kx::RenderRtfAsText(rtf)).trimmed(), QStringLiteral("café €€ok"));
  const std::string two = lodview::RtfBytesOf(u"{\\rtf1\\ansi\\uc2 \u00e9\\u8364XYz}");
  QCOMPARE(Q(kx::RenderRtfAsText(two)).trimmed(), QStringLiteral("é€z"));
}

void LodviewWindowTest::samples_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("rich");
  QTest::addColumn<bool>("html");
  // Which bodies each sample has is fixed here by hand: the .eml has no RTF and the TNEF stream no
  // HTML.
  QTest::newRow("msg") << SamplePath("quarterly-review.msg") << true << true;
  QTest::newRow("eml") << SamplePath("quarterly-review.eml") << false << true;
  QTest::newRow("tnef") << SamplePath("winmail.dat") << true << false;
}

void LodviewWindowTest::samples() {
  QFETCH(QString, path);
  QFETCH(bool, rich);
  QFETCH(bool, html);
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  // Compares the window with the library. The checks after it rest on fixed facts, so a sample
  // that came out empty on both sides would still fail.
  CheckShows(window, path);
  const Controls c(window);
  // Every sample has an attachment and names its sender; the bodies differ.
  QCOMPARE(c.RichTab(), rich);
  QCOMPARE(!c.RichText().isEmpty(), rich);
  QCOMPARE(c.HtmlTab(), html);
  QVERIFY(!c.Edit("edFrom")->text().isEmpty());
  QVERIFY(c.Items()->rowCount() > 0);
}

void LodviewWindowTest::list_hides_and_body_regains_height() {
  const QString plain = scratch_.filePath(QStringLiteral("plain.eml"));
  WriteFile(plain, QByteArray::fromStdString(
                       Crlf("From: a@example.com\nTo: b@example.com\nSubject: Plain\n\nHello\n")));
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  window.OpenFile(SamplePath("quarterly-review.msg"));
  QCOMPARE(window.LastFailure(), QString());
  QVERIFY(c.List()->isVisible());
  QCOMPARE(c.List()->geometry(), QRect(2, 283, 576, 60));
  QCOMPARE(c.Pages()->geometry(), QRect(2, 104, 576, 179));
  window.OpenFile(plain);
  QCOMPARE(window.LastFailure(), QString());
  QVERIFY(!c.List()->isVisible());
  QCOMPARE(c.Items()->rowCount(), 0);
  // The tabs take over the hidden list's space: 179 + 60 = 239.
  QCOMPARE(c.Pages()->geometry(), QRect(2, 104, 576, 239));
  // The way back matters too: a message with attachments must bring the list back and shrink the
  // tabs to 179 again.
  window.OpenFile(SamplePath("quarterly-review.eml"));
  QVERIFY(c.List()->isVisible());
  QCOMPARE(c.Pages()->geometry(), QRect(2, 104, 576, 179));
}

void LodviewWindowTest::same_message_twice_same_layout() {
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  // Puts all that a load changes into one list of strings, flags as "0" or "1", so that two states
  // compare in a single step and the report shows the first entry that differs.
  auto layout = [&] {
    return QStringList{c.Edit("edFrom")->text(),
                       c.Edit("edTo")->text(),
                       c.Edit("edSubject")->text(),
                       c.PlainBody(),
                       c.RichText(),
                       c.HtmlSource()} +
           c.Column(0) + c.Column(1) +
           QStringList{QString::number(c.RichTab()), QString::number(c.HtmlTab()),
                       QString::number(c.List()->isVisible())} +
           QStringList{QString::number(c.Pages()->geometry().height())};
  };
  window.OpenFile(SamplePath("quarterly-review.eml"));
  const QStringList first = layout();
  // Loads into the same window without clearing it. Attachment rows or text left over from the
  // first load would show up as a difference.
  window.OpenFile(SamplePath("quarterly-review.eml"));
  QCOMPARE(layout(), first);
}

void LodviewWindowTest::lone_winmail_dat_shows_the_stream_inside() {
  const QByteArray tnef = ReadFile(SamplePath("winmail.dat"));
  // Not scratch_, which holds files of other tests: the last check wants a folder with the message
  // as its only file.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("outer.eml"));
  // The mixed case of the name is deliberate, since the lone attachment must be recognised in any
  // case.
  WriteFile(path, EmlWithAttachments({{QStringLiteral("WinMail.DAT"), tnef}}));

  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  CheckShows(window, path);
  // The fields are the outer message's, the rest is the stream's.
  QCOMPARE(c.Edit("edSubject")->text(), QStringLiteral("Outer subject"));
  QVERIFY(c.Edit("edFrom")->text().contains(QStringLiteral("outer@example.com")));
  QVERIFY(c.Edit("edTo")->text().contains(QStringLiteral("reader@example.com")));
  // The stream is read once more straight from the sample, without the message around it. Both
  // ways must give the same attachments and body.
  const Expected stream = ExpectedFor(SamplePath("winmail.dat"));
  QCOMPARE(c.Column(0), stream.names);
  QCOMPARE(c.PlainBody(), stream.body);
  QVERIFY(!c.PlainBody().contains(QStringLiteral("Outer body")));
  QVERIFY(c.RichTab());
  // The copy of the stream went to a folder of the viewer's own, not beside the message.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("outer.eml")});
}

void LodviewWindowTest::winmail_dat_beside_another_attachment_is_listed() {
  const QByteArray tnef = ReadFile(SamplePath("winmail.dat"));
  const QString path = scratch_.filePath(QStringLiteral("two.eml"));
  // The second attachment alone makes the difference: the winmail.dat is no longer the only one,
  // so it is listed like any other and not opened.
  WriteFile(path, EmlWithAttachments({{QStringLiteral("winmail.dat"), tnef},
                                      {QStringLiteral("notes.txt"), QByteArray("notes")}}));
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  CheckShows(window, path);
  QCOMPARE(c.Column(0), QStringList({QStringLiteral("winmail.dat"), QStringLiteral("notes.txt")}));
  // Both rows show the same type, the text file too, because EmlWithAttachments declares every
  // part that way; the column repeats the header and does not judge by the name.
  QCOMPARE(c.Column(1), QStringList({QStringLiteral("application/ms-tnef"),
                                     QStringLiteral("application/ms-tnef")}));
  // The part was written with a line feed at its end, but in MIME the line break before a boundary
  // belongs to the boundary and not to the text.
  QCOMPARE(c.PlainBody(), QStringLiteral("Outer body"));
}

void LodviewWindowTest::tabs_of_a_plain_text_message() {
  const QString plain = scratch_.filePath(QStringLiteral("tabs.eml"));
  WriteFile(plain, QByteArray::fromStdString(
                       Crlf("From: a@example.com\nTo: b@example.com\nSubject: Plain\n\nHello\n")));
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  window.OpenFile(SamplePath("quarterly-review.msg"));
  QVERIFY(c.RichTab());
  QVERIFY(c.HtmlTab());
  // The page about to vanish is made the current one, the harder case for hiding a tab.
  c.Pages()->setCurrentIndex(lodview::kHtmlPage);
  window.OpenFile(plain);
  QVERIFY(!c.RichTab());
  QVERIFY(!c.HtmlTab());
  QVERIFY(c.Pages()->isTabVisible(lodview::kPlainTextPage));
  // The final line break is kept here: a message without parts has no boundary to claim it.
  QCOMPARE(c.PlainBody(), QStringLiteral("Hello\n"));
  QCOMPARE(c.RichText(), QString());
  QCOMPARE(c.HtmlSource(), QString());
  // Both come back with the next message that has them.
  window.OpenFile(SamplePath("quarterly-review.msg"));
  QVERIFY(c.RichTab());
  QVERIFY(c.HtmlTab());
}

void LodviewWindowTest::missing_file_shows_error_box_and_window_keeps_working() {
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  // Something has to be on display first, or the check that a failed load leaves the window as it
  // was would prove nothing.
  window.OpenFile(SamplePath("quarterly-review.msg"));
  const QString subject = c.Edit("edSubject")->text();
  QVERIFY(!subject.isEmpty());

  const QString missing = scratch_.filePath(QStringLiteral("missing.msg"));
  // This goes by way of the edit and the button, as a user would, while most tests call OpenFile
  // directly.
  c.Edit("edFileName")->setText(missing);
  // The box is on only around this click, where AnswerModal closes it.
  window.SetShowFailureBox(true);
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QVERIFY(AnswerModal<QMessageBox>(
      [&] { QTest::mouseClick(c.Get<QPushButton>("btnLoad"), Qt::LeftButton); },
      [&](QMessageBox* box) {
        // Copied out and compared later. A failing QCOMPARE in here would leave the lambda before
        // accept() and the box would stay open.
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        box->accept();
      }));
  QCOMPARE(text, QStringLiteral("File %1 is not found.").arg(missing));
  QCOMPARE(title, QStringLiteral("Lodview"));
  QCOMPARE(icon, QMessageBox::Critical);
  window.SetShowFailureBox(false);
  // The failure came before anything was shown: the last message stays.
  QCOMPARE(c.Edit("edSubject")->text(), subject);
  // And the window goes on working.
  window.OpenFile(SamplePath("winmail.dat"));
  QCOMPARE(window.LastFailure(), QString());
  QCOMPARE(c.Edit("edSubject")->text(), ExpectedFor(SamplePath("winmail.dat")).subject);
}

void LodviewWindowTest::server_not_registered_shows_error_box() {
  const QString registry = scratch_.filePath(QStringLiteral("empty-registry"));
  WriteFile(registry, "# nothing registered\n");
  // The variable belongs to the whole process, and the tests after this one need its old value.
  const QByteArray saved = qgetenv("LODRIX_REGISTRY");
  // Set before the window is made, so nothing the window does can see the former registry.
  qputenv("LODRIX_REGISTRY", QFile::encodeName(registry));
  TfrmMain window;
  // The failure box is not switched here: a window shows it unless told otherwise, and this test
  // depends on that.
  window.show();
  const Controls c(window);
  c.Edit("edFileName")->setText(SamplePath("quarterly-review.msg"));
  QString text;
  // The result is kept rather than checked at once, because a failed QVERIFY would return before
  // the variable is restored.
  const bool answered = AnswerModal<QMessageBox>([&] { window.btnLoadClick(); },
                                                 [&](QMessageBox* box) {
                                                   text = box->text();
                                                   box->accept();
                                                 });
  qputenv("LODRIX_REGISTRY", saved);
  QVERIFY(answered);
  QVERIFY2(text.contains(QStringLiteral("Lodrix.VandrellMsgReader")), qPrintable(text));
  // The load failed before any field was filled, and this window had shown no other message.
  QCOMPARE(c.Edit("edSubject")->text(), QString());
}

void LodviewWindowTest::dropped_file_loads() {
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(SamplePath("quarterly-review.eml"))});
  // The events hold only a pointer to the data, so `data` has to outlive both of them.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  // In a real drag the drop reaches only a widget that accepted the enter event. The drop below is
  // sent directly and would arrive either way, hence this check.
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  // A drop does two things: it puts the path into the edit and loads the file.
  QCOMPARE(c.Edit("edFileName")->text(), SamplePath("quarterly-review.eml"));
  QCOMPARE(window.LastFailure(), QString());
  QCOMPARE(c.Edit("edSubject")->text(), ExpectedFor(SamplePath("quarterly-review.eml")).subject);
}

void LodviewWindowTest::double_click_saves_attachment() {
  TfrmMain window;
  window.SetShowFailureBox(false);
  window.show();
  const Controls c(window);
  const QString path = SamplePath("quarterly-review.eml");
  window.OpenFile(path);
  // Several attachments are needed, so that saving a fixed one instead of the row activated would
  // be noticed.
  QVERIFY(c.Items()->rowCount() >= 2);
  // The library's own save of each attachment (an embedded message as .msg).
  std::unique_ptr<kx::TKXMessage> message =
      kx::LoadMessageFile(QFile::encodeName(path).toStdString());
  for (int row = 0; row < c.Items()->rowCount(); ++row) {
    // Row number and attachment index run alike, and each row gets a target of its own. The target
    // has no extension, and the file must turn up under exactly that name.
    const QString target = scratch_.filePath(QStringLiteral("saved-%1").arg(row));
    QString proposed;
    QVERIFY(AnswerModal<QFileDialog>(
        [&] {
          // Emits the signal the list sends for a double click, without having to hit the item's
          // place on screen.
          const QModelIndex index = c.Items()->index(row, 0);
          emit c.List()->activated(index);
        },
        [&](QFileDialog* dialog) {
          // Read before Choose types another name over it.
          proposed = dialog->selectedFiles().value(0);
          Choose(dialog, target);
        }));
    QCOMPARE(window.LastFailure(), QString());
    const QString name = c.Items()->item(row, 0)->text();
    // Only the beginning is compared, as an extension may be added to the attachment's name.
    QVERIFY2(QFileInfo(proposed).fileName().startsWith(name), qPrintable(proposed));
    kx::TMemoryStream expected;
    message->Properties().SaveAttachmentToStream(row, expected);
    // Byte for byte the same as the library's save. A target that was not written reads as empty
    // and would differ from any attachment with content.
    QCOMPARE(ReadFile(target), QByteArray::fromStdString(expected.Bytes()));
    // An attachment whose saved bytes begin this way must be offered under a .msg name, whatever
    // it is called in the list.
    if (expected.Bytes().starts_with("\xD0\xCF\x11\xE0")) {
      QVERIFY2(proposed.endsWith(QStringLiteral(".msg")), qPrintable(proposed));
    }
  }
}

void LodviewWindowTest::screenshot_writes_picture() {
  const QString picture = scratch_.filePath(QStringLiteral("window.png"));
  QProcess lodview;
  lodview.start(QStringLiteral(LODVIEW_BINARY),
                {QStringLiteral("--screenshot"), picture, QStringLiteral("--page"),
                 QStringLiteral("rich"), SamplePath("winmail.dat")});
  // Waits up to a minute. The result is also false when the program could not be started, so the
  // exit code below belongs to a run that took place.
  QVERIFY(lodview.waitForFinished(60000));
  QCOMPARE(lodview.exitCode(), 0);
  const QImage image(picture);
  QVERIFY(!image.isNull());
  // The division gives the size in window units, the same 592 by 432 that the window test expects.
  QCOMPARE(image.size() / image.devicePixelRatio(), QSize(592, 432));
}

void LodviewWindowTest::screenshot_of_missing_file_fails() {
  const QString picture = scratch_.filePath(QStringLiteral("none.png"));
  QProcess lodview;
  lodview.start(QStringLiteral(LODVIEW_BINARY),
                {QStringLiteral("--screenshot"), picture, scratch_.filePath("missing.msg")});
  QVERIFY(lodview.waitForFinished(60000));
  // A run without a window reports failure to its caller in three ways, all checked here: the exit
  // code, the text on standard error and no picture left behind.
  QCOMPARE(lodview.exitCode(), 1);
  QVERIFY(QString::fromLocal8Bit(lodview.readAllStandardError()).contains("is not found."));
  QVERIFY(!QFile::exists(picture));
}

// Every corpus file of the three formats, one window for all of them, as a person would
// open one file after another.
class LodviewCorpusTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void corpus_data();
  void corpus();
  // The pointer is still empty when the run was skipped, and resetting it then does nothing.
  void cleanupTestCase() { window_.reset(); }

 private:
  // Made in initTestCase and shared by all rows, so what one file leaves behind in the window
  // would show up as a difference in the next.
  std::unique_ptr<TfrmMain> window_;
};

void LodviewCorpusTest::initTestCase() {
  // Skipping in initTestCase skips the whole class, so a checkout without the corpus does not
  // fail.
  if (!QDir(QStringLiteral(LODRIX_CORPUS_DIR)).exists()) QSKIP("no corpus folder");
  window_ = std::make_unique<TfrmMain>();
  window_->SetShowFailureBox(false);
  window_->show();
}

void LodviewCorpusTest::corpus_data() {
  QTest::addColumn<QString>("path");
  for (const char* folder : {"msg", "eml", "tnef", "broken/msg", "broken/tnef"}) {
    const QDir dir(QStringLiteral(LODRIX_CORPUS_DIR "/") + QLatin1String(folder));
    // Takes the files directly in each folder, sorted by name so that the order is the same on
    // each run. A folder that does not exist gives an empty list and adds no rows.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      // The folder is part of the row's name, as the same file name may occur in more than one
      // folder.
      QTest::newRow(qPrintable(QLatin1String(folder) + QLatin1Char('/') + name))
          << dir.filePath(name);
    }
  }
}

void LodviewCorpusTest::corpus() {
  QFETCH(QString, path);
  // Damaged files need no case of their own: either library and window fail with the same text, or
  // both show the same content.
  CheckShows(*window_, path);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Taken from the application rather than from argv, as QApplication has by then removed the
  // options meant for Qt itself.
  QStringList args = app.arguments();
  QString part;
  if (args.size() > 1 &&
      (args[1] == QLatin1String("window") || args[1] == QLatin1String("corpus"))) {
    // The word is taken out of the list because QTest would read it as the name of a test
    // function. "test_demo window samples" passes on "test_demo samples" and runs that one test.
    part = args.takeAt(1);
  }
  int status = 0;
  if (part.isEmpty() || part == QLatin1String("window")) {
    LodviewWindowTest window_test;
    // Each run returns its number of failures. Joining them with "or" keeps the status nonzero
    // when either part fails, whereas a plain assignment would let a clean second part hide the
    // first.
    status |= QTest::qExec(&window_test, args);
  }
  if (part.isEmpty() || part == QLatin1String("corpus")) {
    LodviewCorpusTest corpus_test;
    status |= QTest::qExec(&corpus_test, args);
  }
  return status;
}

#include "main_window_test.moc"
