#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Work the first window waits for, done on a helper thread while the main thread takes the
// instance lock, reads the settings and builds the frame:
// - the font database (fontconfig's list of every installed face, filled once per process and
//   guarded by Qt);
// - on X11, the session-bus connection the accessibility bridge opens at the first accessible name;
// - once the language file is read, the language's font: its list of fallback faces (kept by Qt
//   for the whole process) and the text shaper's one-time set-up.
// Each would be done a moment later on the main thread anyway; nothing else changes.
class StartupWarm {
 public:
  explicit StartupWarm(bool sessionBus);
  // Lets the thread go past the font step if nobody called LanguageRead, then waits for it.
  ~StartupWarm();
  StartupWarm(const StartupWarm&) = delete;
  StartupWarm& operator=(const StartupWarm&) = delete;

  // Returns once the font database is filled. Asking for a family before that would not wait
  // for this thread's fill: fontconfig would load its configuration and fonts a second time.
  void WaitForFontDatabase();
  // The language file has been read (warmFont) or the start ends without a window (!warmFont).
  // Only the first call counts.
  void LanguageRead(bool warmFont);

 private:
  void Run(bool sessionBus);

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_fontsReady = false;
  bool m_languageKnown = false;
  bool m_warmFont = false;
  std::thread m_thread;
};
