#include "skin/StartupWarm.h"

#include "skin/Skin.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <fontconfig/fontconfig.h>
#include <sched.h>

namespace {

// Keeps the helper off the processor the main thread runs on while it warms. A new thread starts
// on its creator's processor and, having used no time yet, takes it from the main thread: that
// cost the main thread about a millisecond at every start, while the other processor idled.
// With a single processor there is nowhere else to go and nothing changes.
class OffMainProcessor {
 public:
  explicit OffMainProcessor(int mainCpu) {
    CPU_ZERO(&m_original);
    if (mainCpu < 0 || mainCpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof m_original, &m_original) != 0) return;
    cpu_set_t others = m_original;
    CPU_CLR(mainCpu, &others);
    m_changed = CPU_COUNT(&others) > 0 && sched_setaffinity(0, sizeof others, &others) == 0;
  }
  ~OffMainProcessor() { Restore(); }
  OffMainProcessor(const OffMainProcessor&) = delete;
  OffMainProcessor& operator=(const OffMainProcessor&) = delete;
  // Threads this one starts inherit its placement: restore it before anything may start one.
  void Restore() {
    if (m_changed) sched_setaffinity(0, sizeof m_original, &m_original);
    m_changed = false;
  }

 private:
  cpu_set_t m_original;
  bool m_changed = false;
};

}  // namespace

StartupWarm::StartupWarm(std::function<void()> beforeApplication)
    : m_thread([this, before = QCoreApplication::instance() == nullptr, early = std::move(beforeApplication),
                mainCpu = sched_getcpu()] { Run(before, early, mainCpu); }) {}

StartupWarm::~StartupWarm() { Finish(); }

void StartupWarm::ApplicationReady(std::function<void()> afterFonts) {
  {
    std::unique_lock lock(m_lock);
    if (m_appKnown) return;
    m_appKnown = true;
    m_appReady = true;
    m_afterFonts = std::move(afterFonts);
    m_changed.notify_all();
    // A font used on this thread before fontconfig's load is done would start a second load
    // that this one then replaces under Qt: the caller goes on only after it.
    m_changed.wait(lock, [this] { return m_configLoaded; });
  }
}

void StartupWarm::WaitForFontDatabase() {
  std::unique_lock lock(m_lock);
  // Without the application the thread never fills it: nothing to wait for.
  m_changed.wait(lock, [this] { return m_fontsReady || (m_appKnown && !m_appReady); });
}

void StartupWarm::LanguageRead(std::function<QString()> fontFace) {
  {
    std::lock_guard lock(m_lock);
    if (m_languageKnown) return;
    m_languageKnown = true;
    m_fontFace = std::move(fontFace);
  }
  m_changed.notify_all();
}

void StartupWarm::Finish() {
  {
    std::lock_guard lock(m_lock);
    m_appKnown = true;  // m_appReady stays as it was: no Qt step starts without the application
    m_languageKnown = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void StartupWarm::Wait(const std::function<bool()>& ready) {
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, ready);
}

void StartupWarm::Run(bool beforeApplication, const std::function<void()>& early, int mainCpu) {
  OffMainProcessor placement(mainCpu);
  // Made after the application, something may have used fontconfig already: Qt loads it then.
  if (beforeApplication) skin::LoadFontConfiguration();
  {
    std::lock_guard lock(m_lock);
    m_configLoaded = true;
  }
  m_changed.notify_all();
  if (beforeApplication && early) early();
  Wait([this] { return m_appKnown; });
  std::function<void()> afterFonts;
  bool app = false;
  {
    std::lock_guard lock(m_lock);
    app = m_appReady;
    afterFonts = std::move(m_afterFonts);
  }
  if (app) QFontDatabase::families();
  {
    std::lock_guard lock(m_lock);
    m_fontsReady = true;
  }
  m_changed.notify_all();
  if (!app) return;
  placement.Restore();  // afterFonts may start threads, which would inherit the placement
  if (afterFonts) afterFonts();
  Wait([this] { return m_languageKnown; });
  std::function<QString()> fontFace;
  {
    std::lock_guard lock(m_lock);
    fontFace = std::move(m_fontFace);
  }
  if (!fontFace) return;
  // The first font engine of a multi-family font asks fontconfig for the family's fallback
  // faces, and the first shaped text sets up the shaper: both are kept for the whole process.
  // The font engine itself stays with this thread; the GUI thread loads its own.
  const QFont font = skin::AppFont(fontFace());
  QFontMetricsF(font).horizontalAdvance(QStringLiteral("Helvora Agent 6.0"));
}

namespace skin {

void LoadFontConfiguration() {
  static std::once_flag once;
  std::call_once(once, [] {
    FcConfig* config = FcConfigCreate();
    bool ok = config != nullptr && FcConfigParseAndLoad(config, nullptr, FcTrue);
    if (ok) {
      // fontconfig's own load adds its default cache folders when the configuration names none;
      // without one every font file would be read anew. Leave that case to fontconfig.
      FcStrList* dirs = FcConfigGetCacheDirs(config);
      ok = dirs != nullptr && FcStrListNext(dirs) != nullptr;
      if (dirs) FcStrListDone(dirs);
    }
    ok = ok && FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    // The default holds its own reference (fontconfig 2.12 and later); before 2.12 it takes ours.
    if (config && (!ok || FcGetVersion() >= 21200)) FcConfigDestroy(config);
    if (!ok) FcInit();
  });
}

}  // namespace skin
