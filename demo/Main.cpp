#include "demo/Main.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "codepage/rtf_render.h"
#include "html/html_cleaner.h"
#include "kxmsg/formats.h"
#include "kxmsg/output_format.h"
#include "platform/automation/auto_object.h"
#include "platform/automation/ole_variant.h"
#include "server/Lodrix_TLB.h"

namespace lodview {

namespace {

using kx::ole::AutoObject;
using kx::ole::OleVariant;

constexpr int32_t kTagAttachMimeTagUnicode = 0x370E001F;
constexpr int32_t kTagAttachMimeTag8Bit = 0x370E001E;
// What the EML reader keeps of a part's Content-Type header.
constexpr int32_t kTagPartContentType = 0x003C0102;
constexpr int32_t kTagAttachMethod = 0x37050003;
constexpr int kAttachEmbeddedMessage = 5;
constexpr char kWinmailName[] = "winmail.dat";
// The largest picture the rich-text page decodes from a data: reference.
constexpr qsizetype kMaxInlineImageBytes = 32 * 1024 * 1024;

QString Text(const OleVariant& value) { return QString::fromStdU16String(value.ToText()); }

std::u16string Wide(const QString& text) { return text.toStdU16String(); }

// The readers keep the line breaks of the file (CR LF mostly); the edits break lines at
// LF alone.
QString WithLineFeeds(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// The picture every attachment item shows: a page with a folded corner and a clip.
QIcon AttachmentIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath page;
  page.moveTo(7, 2);
  page.lineTo(20, 2);
  page.lineTo(27, 9);
  page.lineTo(27, 30);
  page.lineTo(7, 30);
  page.closeSubpath();
  painter.setPen(QPen(QColor(90, 90, 90), 1));
  painter.setBrush(Qt::white);
  painter.drawPath(page);
  painter.setBrush(QColor(220, 220, 220));
  QPainterPath fold;
  fold.moveTo(20, 2);
  fold.lineTo(20, 9);
  fold.lineTo(27, 9);
  fold.closeSubpath();
  painter.drawPath(fold);
  painter.setPen(QPen(QColor(150, 170, 200), 1));
  for (int y = 13; y <= 26; y += 3) painter.drawLine(10, y, 24, y);
  painter.setPen(QPen(QColor(60, 90, 150), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(3, 6, 6, 16), 3, 3);
  painter.drawLine(QPointF(6, 10), QPointF(6, 18));
  painter.end();
  return QIcon(pixmap);
}

// The rich-text page shows the rendering of the RTF body, which refers to nothing outside
// itself but data: pictures. Anything else a document could ask for (files, network) is
// not loaded.
class RichBodyView : public QTextBrowser {
 public:
  explicit RichBodyView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
  }

 protected:
  // A value that is not null, even an empty one, keeps the document from loading the
  // reference by itself.
  QVariant loadResource(int type, const QUrl& name) override {
    const QVariant nothing =
        type == QTextDocument::ImageResource ? QVariant(QImage()) : QVariant(QString());
    if (type != QTextDocument::ImageResource ||
        name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) {
      return nothing;
    }
    const QByteArray reference = name.toString(QUrl::FullyEncoded).toLatin1();
    const qsizetype comma = reference.indexOf(',');
    if (comma < 0 || reference.size() > kMaxInlineImageBytes) return nothing;
    if (!reference.left(comma).endsWith(";base64")) return nothing;
    const QByteArray bytes =
        QByteArray::fromBase64(QByteArray::fromPercentEncoding(reference.mid(comma + 1)));
    QImage image;
    if (!image.loadFromData(bytes)) return nothing;
    return image;
  }
};

// The attachment's media type: its ATTACH_MIME_TAG, else, for a part read from an .eml
// file, the type its Content-Type header names.
QString MediaTypeOf(const AutoObject& attachment) {
  const AutoObject details = attachment.GetObject("SubProperties");
  if (!details) return {};
  auto text_of = [&details](int32_t tag) {
    return Text(details.Call("GetPropertyAsString", {tag, OleVariant::FromBool(false)}));
  };
  for (int32_t tag : {kTagAttachMimeTagUnicode, kTagAttachMimeTag8Bit}) {
    const QString type = text_of(tag);
    if (!type.isEmpty()) return type;
  }
  return text_of(kTagPartContentType).section(QLatin1Char(';'), 0, 0).trimmed();
}

}  // namespace

int FileFormatFor(const QString& file_name) {
  const qsizetype point = file_name.lastIndexOf(QLatin1Char('.'));
  const QString extension = point < 0 ? QString() : file_name.mid(point).toUpper();
  if (extension == QLatin1String(".EML")) return kx::lodrix::mfEML;
  if (extension == QLatin1String(".DAT")) return kx::lodrix::mfTNEF;
  // Any other name is judged by its content, so a TNEF stream named *.tnef or MIME text
  // saved as *.msg loads too, and content that is no message fails here as the command
  // fails it. A file that cannot be read goes to the .msg reader, whose message then says
  // why.
  const QFileInfo info(file_name);
  if (!info.isFile() || !info.isReadable()) return kx::lodrix::mfMSG;
  const kx::FormatDetection detected =
      kx::DetectFileFormat(QFile::encodeName(file_name).toStdString());
  if (!detected.IsMessage()) throw kx::Exception(detected.ErrorText(file_name.toStdString()));
  switch (detected.Format()) {
    case kx::MessageFormat::kEml:
      return kx::lodrix::mfEML;
    case kx::MessageFormat::kTnef:
      return kx::lodrix::mfTNEF;
    case kx::MessageFormat::kMsg:
      break;
  }
  return kx::lodrix::mfMSG;
}

QStringList NameFiltersOf(const char* filter) {
  const QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt takes the patterns from the last parenthesis of a filter, so a description that
    // ends in anything else ("(winmail.dat)") is followed by the patterns themselves.
    const QString suffix = QLatin1String(" (") + patterns + QLatin1Char(')');
    filters << (description.endsWith(suffix) ? description : description + suffix);
  }
  return filters;
}

std::string RtfBytesOf(const std::u16string& rtf) {
  std::string bytes;
  bytes.reserve(rtf.size());
  for (char16_t unit : rtf) {
    if (unit < 0x80) {
      bytes += static_cast<char>(unit);
      continue;
    }
    // \u takes a signed 16-bit number; the group keeps the one-character fallback count
    // ("?") whatever \uc the body set around it.
    bytes += "{\\uc1\\u";
    bytes += std::to_string(static_cast<int16_t>(unit));
    bytes += "?}";
  }
  return bytes;
}

namespace {

// True when the program runs from the folder the build put it in (not an installed copy).
bool RunsFromBuildTree() {
#ifdef LODRIX_DEMO_BUILD_DIR
  std::error_code error;
  const std::filesystem::path here = std::filesystem::canonical(
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(), error);
  if (error) return false;
  const std::filesystem::path build = std::filesystem::canonical(LODRIX_DEMO_BUILD_DIR, error);
  return !error && here == build;
#else
  return false;
#endif
}

}  // namespace

QString ProgramDataFolder() {
#ifdef LODRIX_DEMO_SAMPLES_DIR
  if (RunsFromBuildTree()) {
    return QDir::cleanPath(QString::fromUtf8(LODRIX_DEMO_SAMPLES_DIR)) + QLatin1Char('/');
  }
#endif
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                         QString::fromUtf8(LODRIX_DEMO_DATA_FROM_BIN)) +
         QLatin1Char('/');
}

void UseBuildRegistryWhenInBuildTree() {
#ifdef LODRIX_DEMO_BUILD_REGISTRY
  if (std::getenv("LODRIX_REGISTRY") != nullptr || !RunsFromBuildTree()) return;
  if (std::filesystem::exists(LODRIX_DEMO_BUILD_REGISTRY)) {
    setenv("LODRIX_REGISTRY", LODRIX_DEMO_BUILD_REGISTRY, 0);
  }
#endif
}

}  // namespace lodview

using kx::ole::AutoObject;
using kx::ole::OleVariant;
using lodview::Text;
using lodview::Wide;

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent) {
  CreateControls();
  FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateControls() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Lodview - Lodrix demo viewer"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(lodview::kClientWidth, lodview::kClientHeight);
  setAcceptDrops(true);

  auto label = [](QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* result = new QLabel(caption, parent);
    result->setObjectName(QString::fromLatin1(name));
    result->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    result->setGeometry(place);
    return result;
  };
  auto edit = [](QWidget* parent, const char* name, QRect place, bool read_only) {
    auto* result = new QLineEdit(parent);
    result->setObjectName(QString::fromLatin1(name));
    result->setGeometry(place);
    result->setReadOnly(read_only);
    // Recipient lists and subjects can be long; the edit shows them whole.
    result->setMaxLength(std::numeric_limits<int>::max());
    return result;
  };

  lblFileName_ = label(this, "lblFileName", QStringLiteral("FileName:"), {5, 16, 65, 13});
  edFileName_ = edit(this, "edFileName", {72, 13, 475, 21}, false);
  lblFileName_->setBuddy(edFileName_);
  btnFileName_ = new QPushButton(QStringLiteral("..."), this);
  btnFileName_->setObjectName(QStringLiteral("btnFileName"));
  btnFileName_->setGeometry(550, 12, 21, 21);
  btnLoad_ = new QPushButton(QStringLiteral("Load message"), this);
  btnLoad_->setObjectName(QStringLiteral("btnLoad"));
  btnLoad_->setGeometry(240, 48, 100, 25);
  connect(btnFileName_, &QPushButton::clicked, this, &TfrmMain::btnFileNameClick);
  connect(btnLoad_, &QPushButton::clicked, this, &TfrmMain::btnLoadClick);

  gbMessage_ = new QGroupBox(QStringLiteral(" Message "), this);
  gbMessage_->setObjectName(QStringLiteral("gbMessage"));
  gbMessage_->setGeometry(5, 80, 580, 345);
  lblFrom_ = label(gbMessage_, "lblFrom", QStringLiteral("From:"), {11, 23, 55, 13});
  lblTo_ = label(gbMessage_, "lblTo", QStringLiteral("To:"), {11, 50, 55, 13});
  lblSubject_ = label(gbMessage_, "lblSubject", QStringLiteral("Subject:"), {11, 77, 55, 13});
  edFrom_ = edit(gbMessage_, "edFrom", {72, 19, 449, 21}, true);
  edTo_ = edit(gbMessage_, "edTo", {72, 46, 449, 21}, true);
  edSubject_ = edit(gbMessage_, "edSubject", {72, 73, 449, 21}, true);
  lblFrom_->setBuddy(edFrom_);
  lblTo_->setBuddy(edTo_);
  lblSubject_->setBuddy(edSubject_);

  pcBody_ = new QTabWidget(gbMessage_);
  pcBody_->setObjectName(QStringLiteral("pcBody"));
  pcBody_->setTabPosition(QTabWidget::South);
  pcBody_->setGeometry(2, lodview::kBodyTop, 576, 179);
  auto page = [this](const char* name, const QString& caption, QWidget* editor) {
    auto* result = new QWidget;
    result->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(result);
    layout->setContentsMargins(0, 0, 0, 0);
    editor->setParent(result);
    layout->addWidget(editor);
    pcBody_->addTab(result, caption);
    return result;
  };
  auto plain_edit = [](const char* name) {
    auto* result = new QPlainTextEdit;
    result->setObjectName(QString::fromLatin1(name));
    result->setReadOnly(true);
    result->setLineWrapMode(QPlainTextEdit::NoWrap);
    result->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    result->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return result;
  };
  reBody_ = plain_edit("reBody");
  reRTFBody_ = new lodview::RichBodyView(nullptr);
  reRTFBody_->setObjectName(QStringLiteral("reRTFBody"));
  reRTFBody_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  reRTFBody_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  reHTML_ = plain_edit("reHTML");
  tsPlainText_ = page("tsPlainText", QStringLiteral("Plain text"), reBody_);
  tsRTFBody_ = page("tsRTFBody", QStringLiteral("Rich text"), reRTFBody_);
  tsHTML_ = page("tsHTML", QStringLiteral("HTML"), reHTML_);
  pcBody_->setCurrentIndex(lodview::kPlainTextPage);

  attachment_items_ = new QStandardItemModel(0, 2, this);
  attachment_items_->setHorizontalHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("MIME Tag")});
  lvAttachments_ = new QListView(gbMessage_);
  lvAttachments_->setObjectName(QStringLiteral("lvAttachments"));
  lvAttachments_->setGeometry(2, lodview::kBodyBottom - lodview::kListHeight, 576,
                              lodview::kListHeight);
  lvAttachments_->setModel(attachment_items_);
  lvAttachments_->setModelColumn(0);
  lvAttachments_->setViewMode(QListView::IconMode);
  lvAttachments_->setIconSize(QSize(32, 32));
  lvAttachments_->setMovement(QListView::Static);
  lvAttachments_->setResizeMode(QListView::Adjust);
  lvAttachments_->setFlow(QListView::LeftToRight);
  lvAttachments_->setWrapping(true);
  // One line of caption under each icon, so that a row fits the list's height; the whole
  // name and the media type are in the item's tool tip.
  lvAttachments_->setWordWrap(false);
  lvAttachments_->setTextElideMode(Qt::ElideMiddle);
  lvAttachments_->setGridSize(QSize(136, 52));
  lvAttachments_->setUniformItemSizes(true);
  lvAttachments_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvAttachments_->setToolTip(QStringLiteral("Double-click an attachment to save it"));
  lvAttachments_->hide();
  connect(lvAttachments_, &QListView::activated, this, &TfrmMain::AttachmentActivated);

  odFileName_ = new QFileDialog(this);
  odFileName_->setObjectName(QStringLiteral("odFileName"));
  odFileName_->setOption(QFileDialog::DontUseNativeDialog);
  odFileName_->setFileMode(QFileDialog::ExistingFile);
  odFileName_->setAcceptMode(QFileDialog::AcceptOpen);
  odFileName_->setDefaultSuffix(QStringLiteral("msg"));
  odFileName_->setNameFilters(lodview::NameFiltersOf(lodview::kOpenFilter));

  setTabOrder(edFileName_, btnFileName_);
  setTabOrder(btnFileName_, btnLoad_);
}

void TfrmMain::FormCreate() {
  edFileName_->setText(lodview::ProgramDataFolder() + QLatin1String(lodview::kSampleName));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TfrmMain::btnFileNameClick() {
  const QFileInfo current(edFileName_->text());
  odFileName_->setDirectory(current.absolutePath());
  odFileName_->selectFile(current.fileName());
  if (odFileName_->exec() != QDialog::Accepted) return;
  const QStringList chosen = odFileName_->selectedFiles();
  if (!chosen.isEmpty()) edFileName_->setText(QDir::toNativeSeparators(chosen.front()));
}

void TfrmMain::btnLoadClick() {
  // Qt lets no exception through its event loop; what the application object would show
  // of a failure, the handler shows itself. The automation references are released by
  // the time the box appears.
  last_failure_.clear();
  try {
    LoadMessage();
  } catch (const std::exception& error) {
    ShowFailure(QString::fromUtf8(error.what()));
  }
}

void TfrmMain::OpenFile(const QString& file_name) {
  edFileName_->setText(file_name);
  btnLoadClick();
}

void TfrmMain::LoadMessage() {
  constexpr int32_t kFirst = 0;
  const QString file_name = edFileName_->text();
  AutoObject reader = AutoObject::Create(std::string_view(kx::lodrix::kProgIdVandrellMsgReader));
  reader.Put("FileName", Wide(file_name));
  const int format = lodview::FileFormatFor(file_name);
  reader.Put("FileFormat", int32_t{format});
  reader.Call("Execute");

  edFrom_->setText(Text(reader.Get("SenderName")));
  edTo_->setText(Text(reader.Get("RecipientName")));
  edSubject_->setText(Text(reader.Get("Subject")));

  attachment_items_->removeRows(0, attachment_items_->rowCount());
  loaded_file_.clear();
  AutoObject props = reader.GetObject("Properties");
  QString shown_file = file_name;
  int shown_format = format;
  if (props.Get("AttachmentCount").ToInt32() == 1) {
    const QString name =
        Text(props.GetObject("Attachments", {kFirst}).Call("GetAttachmentName", {kFirst}));
    if (name.toUpper() == QLatin1String("WINMAIL.DAT")) {
      // The message only wraps a TNEF stream: show what the stream holds. The copy goes to
      // a folder of our own, never next to the program or the message.
      if (!scratch_ || !scratch_->isValid()) {
        scratch_ =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lodview-XXXXXX"));
        if (!scratch_->isValid()) {
          throw kx::Exception("Cannot create a temporary folder: " +
                              scratch_->errorString().toStdString());
        }
      }
      shown_file = scratch_->filePath(QLatin1String(lodview::kWinmailName));
      shown_format = kx::lodrix::mfTNEF;
      props.Call("SaveAttachment", {kFirst, Wide(shown_file)});
      props = AutoObject();
      reader.Put("FileName", Wide(shown_file));
      reader.Put("FileFormat", int32_t{shown_format});
      reader.Call("Execute");
      props = reader.GetObject("Properties");
    }
  }

  const int last = props.Get("AttachmentCount").ToInt32() - 1;
  for (int i = 0; i <= last; ++i) {
    const AutoObject attachment = props.GetObject("Attachments", {i});
    auto* name = new QStandardItem(lodview::AttachmentIcon(),
                                   Text(attachment.Call("GetAttachmentName", {i})));
    const QString mime_tag = lodview::MediaTypeOf(attachment);
    name->setToolTip(mime_tag.isEmpty() ? name->text()
                                        : name->text() + QLatin1String("\n") + mime_tag);
    attachment_items_->appendRow({name, new QStandardItem(mime_tag)});
  }
  loaded_file_ = shown_file;
  loaded_format_ = shown_format;
  ArrangeBody();

  reBody_->setPlainText(lodview::WithLineFeeds(Text(reader.Get("Body"))));
  const std::u16string rtf = reader.Get("RTFBody").ToText();
  reRTFBody_->clear();
  if (!rtf.empty()) {
    // The rendering may carry the sender's own HTML (an RTF body that encapsulates HTML):
    // cleaned like every HTML of a message, then shown by a view that loads nothing.
    const std::u16string html = kx::RenderRtfAsHtml(lodview::RtfBytesOf(rtf));
    reRTFBody_->setHtml(QString::fromStdString(
        kx::html::CleanHtml(QString::fromStdU16String(html).toStdString())));
  }
  reHTML_->setPlainText(lodview::WithLineFeeds(Text(reader.Get("HTMLBody"))));

  pcBody_->setTabVisible(lodview::kRichTextPage, !reRTFBody_->document()->isEmpty());
  pcBody_->setTabVisible(lodview::kHtmlPage, !reHTML_->document()->isEmpty());
}

void TfrmMain::ArrangeBody() {
  const bool with_list = attachment_items_->rowCount() > 0;
  lvAttachments_->setVisible(with_list);
  const int height =
      lodview::kBodyBottom - lodview::kBodyTop - (with_list ? lodview::kListHeight : 0);
  pcBody_->setGeometry(2, lodview::kBodyTop, 576, height);
}

void TfrmMain::AttachmentActivated(const QModelIndex& index) {
  if (index.isValid()) SaveAttachment(index.row());
}

void TfrmMain::SaveAttachment(int index) {
  // Nothing of a load is kept but what the window shows: the attachment is saved through
  // a reader object of its own over the file the list came from.
  try {
    AutoObject reader = AutoObject::Create(std::string_view(kx::lodrix::kProgIdVandrellMsgReader));
    reader.Put("FileName", Wide(loaded_file_));
    reader.Put("FileFormat", int32_t{loaded_format_});
    reader.Call("Execute");
    AutoObject props = reader.GetObject("Properties");
    QString name = attachment_items_->item(index, 0)->text();
    const AutoObject details = props.GetObject("Attachments", {index}).GetObject("SubProperties");
    const bool embedded_message =
        details && Text(details.Call("GetPropertyAsString",
                                     {lodview::kTagAttachMethod, OleVariant::FromBool(false)})) ==
                       QString::number(lodview::kAttachEmbeddedMessage);
    // An embedded message is saved as the .msg file that holds it (SaveAttachment writes
    // that format).
    const std::string_view extension = kx::OutputFormatInfoOf(kx::OutputFormat::kMsg).extension;
    const QString msg_extension =
        QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
    if (embedded_message && !name.endsWith(msg_extension, Qt::CaseInsensitive)) {
      name += msg_extension;
    }
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString target =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save attachment"),
                                     QFileInfo(edFileName_->text()).absoluteDir().filePath(name),
                                     QString(), nullptr, QFileDialog::DontUseNativeDialog);
    if (target.isEmpty()) return;
    props.Call("SaveAttachment", {index, Wide(target)});
  } catch (const std::exception& error) {
    ShowFailure(QString::fromUtf8(error.what()));
  }
}

void TfrmMain::ShowFailure(const QString& message) {
  // As the application object shows an exception: its text, ending in a full stop.
  QString text = message;
  if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
  last_failure_ = text;
  if (!show_failure_box_) {
    std::fprintf(stderr, "lodview: %s\n", text.toLocal8Bit().constData());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Lodview"), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("failureBox"));
  box.exec();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !event->mimeData()->urls().front().toLocalFile().isEmpty()) {
    event->acceptProposedAction();
  }
}

void TfrmMain::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || urls.front().toLocalFile().isEmpty()) return;
  event->acceptProposedAction();
  OpenFile(QDir::toNativeSeparators(urls.front().toLocalFile()));
}
