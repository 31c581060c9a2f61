#include "agent/startup/AgentApp.h"
#include "skin/StartupWarm.h"

#include <QApplication>
#include <QDBusConnection>
#include <QScopeGuard>

#include <thread>

int main(int argc, char** argv) {
  // Fonts and the texts and first images are made ready on a helper thread while Qt and the
  // console start (see StartupWarm).
  StartupWarm warm(&CAgentApp::PrepareResources);
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Helvora Agent"));
  QApplication::setQuitOnLastWindowClosed(false);
  const auto finishWarm = qScopeGuard([&] { warm.Finish(); });  // before the application goes
  // On X11 the accessibility bridge opens the session bus at the first accessible name, and the
  // main thread waits for the connection there. A thread of its own starts it as soon as the
  // application exists, so the frame waits only for what is left of it.
  std::thread sessionBus;
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    sessionBus = std::thread([] { QDBusConnection::sessionBus(); });
  const auto joinSessionBus = qScopeGuard([&] {
    if (sessionBus.joinable()) sessionBus.join();
  });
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
