// HVReport: the support report tool. Started by the console after a completed reservation and
// by the viewer after a session, with one argument string of tagged values (ReportArgs.h).
#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "report/ReportArgs.h"
#include "report/ReportData.h"
#include "report/ReportDraft.h"
#include "report/ReportForm.h"
#include "report/ReportInstance.h"
#include "report/ReportNet.h"
#include "report/ReportWindow.h"
#include "report/TestInput.h"
#include "resources/HVRes.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"
#include "skin/StartupWarm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QScopeGuard>

#include <cstdio>

using namespace hv;
using namespace hv::report;

namespace {

void LogToStderr(int level, const QString& line) {
  std::fprintf(stderr, "[%d] %s\n", level, line.toUtf8().constData());
}

QString Text(const char* key, const char* fallback) {
  const QString t = AfxRes().LoadStringW(QLatin1String(key));
  return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

}  // namespace

int main(int argc, char** argv) {
  // More than half of the start is the font database the form's first text needs: fontconfig
  // reading its configuration and every installed face, then Qt's list of them, then the
  // language font's fallback faces. The helper thread does them beside Qt's own start, the
  // report data's request and the form's making (see StartupWarm).
  StartupWarm warm([] { AfxRes(); });  // the language file is read there too
  SetLogSink(&LogToStderr);
  const ReportArgs args = ReadReportArgs(JoinArguments(argc, argv));
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("HVReport"));
  app.setQuitOnLastWindowClosed(true);
  const auto finishWarm = qScopeGuard([&] { warm.Finish(); });  // before the application goes
  warm.ApplicationReady();

  // Only what the single-instance check needs comes before the report data's request; the
  // request then travels (on the network manager's own thread) while the language texts, the
  // style and the window are made ready.
  QElapsedTimer clock;
  clock.start();
  const bool testInput = ReportTestInput::Enabled();
  const ProxySettings proxy = ReadProxySettings();
  ReportInstance instance(args.guid);
  if (!instance.Acquire()) {
    const bool brought = instance.BringForward(args.topMost);
    PlatformLog(1, QStringLiteral("HVReport: a report for this session is open already (%1); this start ends")
                       .arg(brought ? QStringLiteral("brought forward") : QStringLiteral("no answer")));
    if (testInput) ReportTestInput::Print(QStringLiteral("SECOND brought=%1").arg(brought ? 1 : 0));
    return 0;
  }
  QNetworkAccessManager net;
  PendingPost fetch(net, args.urlPage, FetchBody(args.guid, args.roomId), proxy);
  // The first use of the texts reads the language file; the main thread has the time while the
  // helper fills the font database, which is longer.
  if (!HVRes::LanguageFileExists(AfxRes().GetLanguage(), paths::ProgramDir())) {
    PlatformLog(3, QStringLiteral("HVReport: no language file in %1; the tool ends").arg(AfxRes().LanguagesDir()));
    return 1;
  }
  warm.LanguageRead([] { return AfxRes().GetFontFace(); });
  // The language's face heads the family list unchecked (a missing one falls through to the
  // next family): checking it first would resolve the whole font database before the window.
  skin::ApplyStyle(app, AfxRes().GetFontFace());
  if (testInput) ReportTestInput::InstallAnswerer();
  paths::MakePrivateDir(paths::DocumentsDir() + QStringLiteral("/Kestrix/Helvora"));

  // The data before the form: the form is never shown before it has arrived.
  ReportData data;
  bool fetchOk = false;
  {
    const PostResult r = fetch.Wait();
    if (r.ok) {
      data = ParseReportData(r.body);
      fetchOk = data.retCode == QLatin1String("100");
      if (!fetchOk) PlatformLog(3, QStringLiteral("HVReport: report data answered RETCODE \"%1\"").arg(data.retCode.left(40)));
    } else {
      PlatformLog(3, QStringLiteral("HVReport: report data not fetched: %1").arg(r.error));
    }
  }

  ReportDraft draft(args.guid, args.roomId);
  auto* form = new CChildView(data, args.savePage, proxy, fetchOk ? &draft : nullptr);
  CReportWnd window(args, form);
  if (testInput) ReportTestInput::Print(QStringLiteral("FORM filled ms=%1").arg(clock.elapsed()));
  if (fetchOk) {
    DraftFields kept;
    if (draft.Load(&kept) && !(kept == form->Current())) {
      CMessageBox box;
      const int answer = box.MessageBoxW(
          QLatin1String(kReportTitle),
          Text("IDS_MSG_SUPPORT_REPORT_DRAFT", "A report for this session was not saved. Do you want to continue it?"),
          skin::MB_YESNO | skin::MB_ICONQUESTION, nullptr);
      if (answer == skin::IDYES)
        form->Restore(kept);
      else
        draft.Remove();
    }
  }
  if (!window.OpenBus()) PlatformLog(3, QStringLiteral("HVReport: no bus window; the owner is not told"));
  instance.PublishWindow(window.BusHandle());
  ReportTestInput* input = testInput ? new ReportTestInput(&window) : nullptr;
  Q_UNUSED(input);
  if (testInput) ReportTestInput::Print(QStringLiteral("READY handle=%1").arg(window.BusHandle()));
  window.Start(fetchOk);
  const int rc = app.exec();
  if (testInput) ReportTestInput::Print(QStringLiteral("CLOSED"));
  return rc;
}
