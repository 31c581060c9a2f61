#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Work a program's first window waits for, done on a helper thread while the main thread starts
// Qt, takes its instance lock, reads its settings and builds its window:
// - fontconfig's configuration and list of installed faces (no Qt needed: this starts at once,
//   beside the application's own start, when the helper is made before the application);
// - then whatever the program gives it that needs no application (the console reads its texts
//   and decodes its first window's images there, while Qt connects to the display);
// - Qt's font database built from that list, once the application exists;
// - whatever the program adds after the fonts;
// - once the language file is read, the language's font: its list of fallback faces (kept by Qt
//   for the whole process) and the text shaper's one-time set-up.
// Each would be done a moment later on the main thread anyway; nothing else changes. Until the
// fonts are done the helper keeps off the processor the main thread started on, where there is
// another one.
//
// Make it first in main, before the application, and call Finish before the application goes.
class StartupWarm {
 public:
  // beforeApplication runs on the helper after fontconfig's load, only when the helper is made
  // before the application.
  explicit StartupWarm(std::function<void()> beforeApplication = {});
  // Finish, in case the program did not.
  ~StartupWarm();
  StartupWarm(const StartupWarm&) = delete;
  StartupWarm& operator=(const StartupWarm&) = delete;

  // The GUI application exists: the thread goes on to Qt's font database, then runs afterFonts.
  // Returns once fontconfig's load is done, so that no font used from here starts a second one.
  void ApplicationReady(std::function<void()> afterFonts = {});
  // Returns once the font database is filled (ApplicationReady first). Asking for a family
  // before that would not wait for this thread's fill: fontconfig and Qt would load everything
  // a second time.
  void WaitForFontDatabase();
  // The language file has been read: fontFace (run on the helper thread) names the face to
  // warm. An empty function: the start ends without a window. Only the first call counts.
  void LanguageRead(std::function<QString()> fontFace);
  // Lets the thread past every step it still waits at and joins it; no Qt step starts after
  // this. Call it before the application is destroyed.
  void Finish();

 private:
  void Run(bool beforeApplication, const std::function<void()>& early, int mainCpu);
  void Wait(const std::function<bool()>& ready);

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_configLoaded = false;
  bool m_appKnown = false;
  bool m_appReady = false;
  std::function<void()> m_afterFonts;
  bool m_fontsReady = false;
  bool m_languageKnown = false;
  std::function<QString()> m_fontFace;
  std::thread m_thread;
};

namespace skin {

// Loads fontconfig's configuration and its list of installed faces as the process-wide default:
// the same configuration and list fontconfig's own first load gives, without that load's extra
// pass over every file of its template folder (read only for listing tools, about 40 % of the
// load). Anything unusual (no configuration file, no cache folder, a parse error) falls back to
// fontconfig's own load. Call it before anything in the process has used fontconfig; calls after
// the first do nothing.
void LoadFontConfiguration();

}  // namespace skin
