#include "agent/startup/AgentApp.h"
#include "agent/startup/StartupWarm.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Helvora Agent"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Fonts and the session bus are made ready on a helper thread meanwhile (see StartupWarm).
  StartupWarm warm(QGuiApplication::platformName() == QLatin1String("xcb"));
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
