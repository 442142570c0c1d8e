// Lodview's main window: pick a message file, press "Load message", and the window shows
// what the Lodrix reader object says of it. Everything shown comes from late-bound calls on
// "Lodrix.VandrellMsgReader", its property list and its attachment objects; the window
// itself only chooses the format and unpacks a lone winmail.dat.
//
// The controls keep the names and the geometry (in device-independent pixels, so they
// scale with the screen) of the original form, as their object names; tests find them by
// those names.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTextBrowser;

namespace lodview {

// The client size of the window and the places the page control and the attachment list
// take inside the group box (the list, when shown, at its bottom; the page control fills
// what the three edits leave).
inline constexpr int kClientWidth = 592;
inline constexpr int kClientHeight = 432;
inline constexpr int kBodyTop = 104;
inline constexpr int kBodyBottom = 343;
inline constexpr int kListHeight = 60;

// The pages of pcBody, in tab order.
enum BodyPage { kPlainTextPage = 0, kRichTextPage = 1, kHtmlPage = 2 };

// The bundled sample the file name edit starts with.
inline constexpr char kSampleName[] = "quarterly-review.msg";
inline constexpr char kOpenFilter[] =
    "Outlook messages (*.msg)|*.msg|Outlook Express messages (*.eml)|*.eml|"
    "TNEF files (winmail.dat)|*.dat";
// The MessageFormat number of a file name's extension: 1 for ".eml", 2 for ".dat" (any
// case), and for any other name the format its content shows (0 when it cannot be read,
// so that the reader reports why). Content that is no message raises kx::Exception with
// the library's text ("File NAME is a PDF document, not a mail message").
int FileFormatFor(const QString& file_name);
// The open dialog's name filters from the filter string's "description|pattern" pairs.
QStringList NameFiltersOf(const char* filter);
// RTF as the reader object hands it over (its bytes widened to UTF-16) back to RTF bytes:
// characters beyond ASCII are written as RTF Unicode escapes, so nothing depends on the
// code page the bytes were widened with.
std::string RtfBytesOf(const std::u16string& rtf);
// The folder the program's data lies in, with its trailing separator: the installed data
// folder, or the source tree's samples/ when the program runs from its build folder.
QString ProgramDataFolder();
// Points the automation runtime at the build's own registry file when the program runs
// from its build folder and no registry was named.
void UseBuildRegistryWhenInBuildTree();

}  // namespace lodview

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Puts the name in edFileName and loads it, as a press of "Load message" would.
  void OpenFile(const QString& file_name);
  // The text of the last failure shown, for a caller that shows failures itself.
  const QString& LastFailure() const { return last_failure_; }
  // Failures go to the error box (the default) or only to LastFailure() and stderr, for
  // the --screenshot run that nobody watches.
  void SetShowFailureBox(bool show) { show_failure_box_ = show; }

 public slots:
  void btnFileNameClick();
  void btnLoadClick();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void AttachmentActivated(const QModelIndex& index);

 private:
  void FormCreate();
  void CreateControls();
  // The load of the file named in edFileName; raises what the automation calls raise.
  void LoadMessage();
  void ArrangeBody();
  void SaveAttachment(int index);
  // The box the application shows a failure in.
  void ShowFailure(const QString& message);

  QLabel* lblFileName_ = nullptr;
  QLineEdit* edFileName_ = nullptr;
  QPushButton* btnFileName_ = nullptr;
  QPushButton* btnLoad_ = nullptr;
  QGroupBox* gbMessage_ = nullptr;
  QLabel* lblFrom_ = nullptr;
  QLabel* lblTo_ = nullptr;
  QLabel* lblSubject_ = nullptr;
  QLineEdit* edFrom_ = nullptr;
  QLineEdit* edTo_ = nullptr;
  QLineEdit* edSubject_ = nullptr;
  QTabWidget* pcBody_ = nullptr;
  QWidget* tsPlainText_ = nullptr;
  QWidget* tsRTFBody_ = nullptr;
  QWidget* tsHTML_ = nullptr;
  QPlainTextEdit* reBody_ = nullptr;
  QTextBrowser* reRTFBody_ = nullptr;
  QPlainTextEdit* reHTML_ = nullptr;
  QListView* lvAttachments_ = nullptr;
  QStandardItemModel* attachment_items_ = nullptr;
  QFileDialog* odFileName_ = nullptr;

  // Where a lone winmail.dat is unpacked, and the file the list's items belong to.
  std::unique_ptr<QTemporaryDir> scratch_;
  QString loaded_file_;
  int loaded_format_ = 0;
  QString last_failure_;
  bool show_failure_box_ = true;
};
