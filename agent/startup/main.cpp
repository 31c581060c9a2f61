#include "agent/startup/AgentApp.h"
#include "skin/StartupWarm.h"

#include <QApplication>
#include <QDBusConnection>
#include <QScopeGuard>

int main(int argc, char** argv) {
  // Fonts, the texts and first images, and on X11 the session bus the accessibility bridge opens
  // at the first accessible name, are made ready on a helper thread while Qt and the console
  // start (see StartupWarm).
  StartupWarm warm(&CAgentApp::PrepareResources);
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Helvora Agent"));
  QApplication::setQuitOnLastWindowClosed(false);
  const auto finishWarm = qScopeGuard([&] { warm.Finish(); });  // before the application goes
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    warm.ApplicationReady([] { QDBusConnection::sessionBus(); });
  else
    warm.ApplicationReady();
  CAgentApp agent(app);
  agent.SetStartupWarm(&warm);
  if (!agent.InitInstance()) {
    agent.ExitInstance();
    return 0;
  }
  const int rc = app.exec();
  agent.ExitInstance();
  return rc;
}
