#include "agent/startup/AgentApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>

#include <thread>

int main(int argc, char** argv) {
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Helvora Agent"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Two things the first window waits for are started on a helper thread while this one takes
  // the instance lock and reads the settings: the font database (fontconfig's list of every
  // installed face, filled once per process and guarded by Qt) and, on X11, the session-bus
  // connection that the accessibility bridge opens at the first accessible name. Both would be
  // made a moment later on this thread anyway; nothing else changes.
  const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  std::thread warm([x11] {
    QFontDatabase::families();
    if (x11) QDBusConnection::sessionBus();
  });
  CAgentApp agent(app);
  const bool started = agent.InitInstance();
  warm.join();
  if (!started) {
    agent.ExitInstance();
    return 0;
  }
  const int rc = app.exec();
  agent.ExitInstance();
  return rc;
}
