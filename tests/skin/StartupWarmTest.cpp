#include "agent/startup/StartupWarm.h"

#include <gtest/gtest.h>

// The start-up helper never holds the process: it ends whether the start read the language
// (the console goes on to its window) or not (a second start, a missing language file), and
// reports the font database filled on the way.
TEST(StartupWarmTest, EndsWithOrWithoutTheLanguage) {
  for (const bool languageRead : {false, true}) {
    SCOPED_TRACE(languageRead ? "language read" : "language never read");
    StartupWarm warm(false);
    warm.WaitForFontDatabase();
    if (languageRead) {
      warm.LanguageRead(true);
      warm.LanguageRead(false);  // only the first call counts
    }
  }  // the destructor joins the thread: a hang here is the fault
}
