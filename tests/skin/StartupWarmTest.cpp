#include "skin/StartupWarm.h"

#include <QApplication>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

// Each test runs in a process of its own (test discovery runs them one by one), so each starts
// with fontconfig and Qt untouched, as a program does.
namespace {

// The faces fontconfig offers for a request, best first, with the rendering settings the
// configuration's rules gave them: what a program's text ends up drawn with.
std::vector<std::string> Offered(FcConfig* config, const char* request) {
  std::vector<std::string> out;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(request));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  for (int i = 0; set && i < set->nfont && i < 6; ++i) {
    FcPattern* font = FcFontRenderPrepare(config, pattern, set->fonts[i]);
    FcChar8* text = FcNameUnparse(font);
    out.emplace_back(reinterpret_cast<const char*>(text));
    FcStrFree(text);
    FcPatternDestroy(font);
  }
  if (set) FcFontSetDestroy(set);
  FcPatternDestroy(pattern);
  return out;
}

int FaceCount(FcConfig* config) {
  FcFontSet* set = FcConfigGetFonts(config, FcSetSystem);
  return set ? set->nfont : -1;
}

int g_argc = 1;
char g_name[] = "hv_startup_warm_tests";
char* g_argv[] = {g_name, nullptr};

}  // namespace

// The lean load must give the very configuration fontconfig's own load gives: the same faces,
// and for each request the same faces in the same order with the same hinting and
// anti-aliasing (a rule file left out would change them).
TEST(StartupWarmTest, LoadsWhatFontconfigItselfLoads) {
  skin::LoadFontConfiguration();
  FcConfig* lean = FcConfigGetCurrent();
  FcConfig* own = FcInitLoadConfigAndFonts();
  ASSERT_NE(own, nullptr);
  ASSERT_NE(lean, own);
  EXPECT_GT(FaceCount(lean), 0);
  EXPECT_EQ(FaceCount(lean), FaceCount(own));
  for (const char* request : {"sans-serif", "serif", "monospace", "Noto Sans:weight=bold", "Noto Sans CJK KR",
                              "Arial", "Helvetica:slant=italic", ":lang=ko", ":lang=ar", "NoSuchFamily"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(Offered(lean, request), Offered(own, request));
  }
  FcConfigDestroy(own);
  // A second call, as from a second helper, must leave the first load in place.
  skin::LoadFontConfiguration();
  FcInit();
  EXPECT_EQ(FcConfigGetCurrent(), lean);
}

// Made before the application, as the programs do: the thread fills the database once the
// application exists, runs the program's own step, warms the language's font, and ends.
int CpusAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

TEST(StartupWarmTest, ServesAProgramFromBeforeItsApplication) {
  // Where there is more than one processor, the warm-up keeps off the main thread's; what runs
  // after the fonts (and any thread it starts) has every processor again.
  const int allowed = CpusAllowed();
  std::atomic<int> earlyCpus{0};
  std::atomic<bool> early{false};
  StartupWarm warm([&] {
    earlyCpus = CpusAllowed();
    early = true;
  });
  QApplication app(g_argc, g_argv);
  std::atomic<int> afterFontsCpus{0};
  std::atomic<bool> afterFonts{false};
  warm.ApplicationReady([&] {
    afterFontsCpus = CpusAllowed();
    afterFonts = true;
  });
  warm.WaitForFontDatabase();
  EXPECT_FALSE(QFontDatabase::families().isEmpty());
  std::atomic<int> asked{0};
  warm.LanguageRead([&] {
    ++asked;
    return QStringLiteral("Noto Sans");
  });
  warm.LanguageRead([&] {
    asked += 10;  // only the first call counts
    return QString();
  });
  warm.Finish();
  EXPECT_TRUE(early);
  EXPECT_TRUE(afterFonts);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(earlyCpus, allowed > 1 ? allowed - 1 : allowed);
  EXPECT_EQ(afterFontsCpus, allowed);
}

// Made once the application has used its fonts, the helper must not replace the configuration
// Qt's database was built from.
TEST(StartupWarmTest, LeavesAConfigurationInUseAlone) {
  QApplication app(g_argc, g_argv);
  ASSERT_FALSE(QFontDatabase::families().isEmpty());
  FcConfig* inUse = FcConfigGetCurrent();
  std::atomic<bool> early{false};
  StartupWarm warm([&] { early = true; });
  warm.ApplicationReady();
  warm.WaitForFontDatabase();
  warm.LanguageRead([] { return QStringLiteral("Noto Sans"); });
  warm.Finish();
  EXPECT_EQ(FcConfigGetCurrent(), inUse);
  EXPECT_FALSE(early);  // the work meant for before the application is not run after it
}

// The helper never holds the process: it ends when the start stops before the application
// (a second start, a missing language file), before the language, or with no window to warm,
// and a wait for the fonts after that returns.
TEST(StartupWarmTest, EndsWhereverTheStartStops) {
  enum class Stop { BeforeApplication, BeforeLanguage, NoWindow };
  for (const Stop stop : {Stop::BeforeApplication, Stop::BeforeLanguage, Stop::NoWindow}) {
    SCOPED_TRACE(static_cast<int>(stop));
    StartupWarm warm;
    if (stop != Stop::BeforeApplication) {
      QApplication app(g_argc, g_argv);
      warm.ApplicationReady();
      if (stop == Stop::NoWindow) warm.LanguageRead({});
      warm.Finish();  // before the application goes, as the programs do
    } else {
      warm.Finish();
    }
    warm.WaitForFontDatabase();
  }  // the destructor joins again: a hang here is the fault
}
