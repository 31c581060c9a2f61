#include "agent/startup/StartupWarm.h"

#include "resources/HVRes.h"
#include "skin/Skin.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetricsF>

StartupWarm::StartupWarm(bool sessionBus) : m_thread([this, sessionBus] { Run(sessionBus); }) {}

StartupWarm::~StartupWarm() {
  LanguageRead(false);
  if (m_thread.joinable()) m_thread.join();
}

void StartupWarm::WaitForFontDatabase() {
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [this] { return m_fontsReady; });
}

void StartupWarm::LanguageRead(bool warmFont) {
  {
    std::lock_guard lock(m_lock);
    if (m_languageKnown) return;
    m_languageKnown = true;
    m_warmFont = warmFont;
  }
  m_changed.notify_all();
}

void StartupWarm::Run(bool sessionBus) {
  QFontDatabase::families();
  {
    std::lock_guard lock(m_lock);
    m_fontsReady = true;
  }
  m_changed.notify_all();
  if (sessionBus) QDBusConnection::sessionBus();
  bool warmFont = false;
  {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_languageKnown; });
    warmFont = m_warmFont;
  }
  if (!warmFont) return;
  // The first font engine of a multi-family font asks fontconfig for the family's fallback
  // faces, and the first shaped text sets up the shaper: both are kept for the whole process.
  // The font engine itself stays with this thread; the GUI thread loads its own.
  const QFont font = skin::AppFont(HVRes::GetInstance().GetFontName());
  QFontMetricsF(font).horizontalAdvance(QStringLiteral("Helvora Agent 6.0"));
}
