// lodview [FILE]: the Lodrix demo viewer. With FILE it starts with that file loaded.
// lodview --screenshot PNG [--page plain|rich|html] [FILE]: loads FILE, saves a picture of
// the window and exits (for tests and for the README); a failed load exits with 1.
#include "demo/Main.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QPixmap>
#include <QTabWidget>
#include <cstdio>

namespace {

int PageNamed(const QString& name) {
  if (name == QLatin1String("plain")) return lodview::kPlainTextPage;
  if (name == QLatin1String("rich")) return lodview::kRichTextPage;
  if (name == QLatin1String("html")) return lodview::kHtmlPage;
  return -1;
}

// A picture needs no screen: unless told otherwise, the --screenshot run draws offscreen,
// so it works on a machine without a display.
void DrawOffscreenForPicture(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--screenshot" || arg.startsWith("--screenshot=")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      return;
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  DrawOffscreenForPicture(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("lodview"));
  QApplication::setApplicationDisplayName(QStringLiteral("Lodview"));
  // Before anything asks the automation runtime for a class.
  lodview::UseBuildRegistryWhenInBuildTree();

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Lodview, the Lodrix demo viewer: shows an Outlook .msg, a TNEF stream "
                     "(winmail.dat) or an .eml message through the Lodrix automation server."));
  parser.addHelpOption();
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Load FILE, save a picture of the window as <png> and exit."),
      QStringLiteral("png"));
  const QCommandLineOption page(QStringLiteral("page"),
                                QStringLiteral("The body page the picture shows: plain (the "
                                               "default), rich or html."),
                                QStringLiteral("page"), QStringLiteral("plain"));
  parser.addOption(screenshot);
  parser.addOption(page);
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The message to show."),
                               QStringLiteral("[FILE]"));
  parser.process(app);
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fprintf(stderr, "lodview: one FILE at most\n");
    return 2;
  }
  const int page_index = PageNamed(parser.value(page));
  if (page_index < 0) {
    std::fprintf(stderr, "lodview: --page takes plain, rich or html\n");
    return 2;
  }

  TfrmMain frmMain;
  const bool picture_only = parser.isSet(screenshot);
  frmMain.SetShowFailureBox(!picture_only);
  frmMain.show();
  if (!files.isEmpty()) frmMain.OpenFile(QFileInfo(files.front()).absoluteFilePath());

  if (picture_only) {
    if (!frmMain.LastFailure().isEmpty()) return 1;
    auto* pages = frmMain.findChild<QTabWidget*>(QStringLiteral("pcBody"));
    if (pages != nullptr && !pages->isTabVisible(page_index)) {
      std::fprintf(stderr, "lodview: the message has no %s body\n",
                   parser.value(page).toLocal8Bit().constData());
      return 1;
    }
    if (pages != nullptr) pages->setCurrentIndex(page_index);
    QApplication::processEvents();
    const QString target = parser.value(screenshot);
    if (!frmMain.grab().save(target, "PNG")) {
      std::fprintf(stderr, "lodview: cannot write %s\n", target.toLocal8Bit().constData());
      return 1;
    }
    return 0;
  }
  return QApplication::exec();
}
