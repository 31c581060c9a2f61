// HVHelp: the mobile-support help window. Another program of the product starts it with one
// argument string (help/HelpArgs.h); one window serves at a time.
#include "help/HelpArgs.h"
#include "help/HelpStart.h"
#include "help/MainFrame.h"
#include "platform/LogSink.h"
#include "platform/SingleInstance.h"
#include "resources/HVRes.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

// The help program has no developer log of its own: its lines go to stderr, where the program
// that started it (or a test) may keep them.
void StderrSink(int level, const QString& line) {
  std::fprintf(stderr, "HVHelp[%d] %d %s\n", int(getpid()), level, line.toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  hv::SetLogSink(StderrSink);
  // The whole command line is the one argument string; a shell may have cut it at blanks.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const QString line = args.join(QLatin1Char(' '));

  hv::help::HelpStartInfo info;
  const bool valid = hv::help::ReadHelpArguments(line, info);
  if (!valid) {
    hv::PlatformLog(3, QStringLiteral("HVHelp : the argument string is not valid (%1 characters); values read "
                                      "before the fault stay")
                           .arg(line.size()));
  }

  hv::SingleInstanceLock lock(QStringLiteral("HelvoraHelp"));
  const bool held = lock.TryAcquire();
  if (valid && hv::help::HandOverToRunningWindow(info, held)) return 0;
  if (!valid && info.Url.isEmpty()) info.Url = QString::fromLatin1(hv::help::kBuiltInHelpPage);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Helvora Help"));
  QApplication::setQuitOnLastWindowClosed(false);
  HVRes& res = HVRes::GetInstance();
  skin::SetImageProvider([](int number) { return QPixmap::fromImage(HVRes::GetInstance().GetImage(number)); });
  skin::ApplyStyle(app, res.GetFontName());
  auto text = [&res](const char* key, const char* fallback) {
    const QString t = res.LoadStringW(QLatin1String(key));
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
  };
  CMessageBox::SetButtonTexts({text("IDS_OK2", "OK"), text("IDS_CANCEL", "Cancel"), text("IDS_YES", "Yes"),
                               text("IDS_NO", "No")});

  hv::help::CloseGuard guard;
  int rc = 0;
  {
    CMainFrame frame(info);
    frame.OpenBusWindow();
    QObject::connect(&frame, &CMainFrame::closedForGood, &app, [&guard] {
      guard.Arm();
      QCoreApplication::quit();
    });
    QMetaObject::invokeMethod(&frame, &CMainFrame::PlaceAndShow, Qt::QueuedConnection);
    rc = app.exec();
  }
  guard.Done();
  return rc;
}
