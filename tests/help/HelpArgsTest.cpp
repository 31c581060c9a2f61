// The help window's argument string and where its frame goes.
#include "help/HelpArgs.h"

#include <gtest/gtest.h>

namespace {

using hv::help::HelpStartInfo;
using hv::help::ReadHelpArguments;

struct ArgCase {
  const char* name;
  QString line;
  bool valid;
  hv::WindowHandle owner;
  QString url;
  int left, top, right, bottom, topmost;
};

TEST(HelpArgs, ReadingRules) {
  const QString builtIn = QString::fromLatin1(hv::help::kBuiltInHelpPage);
  const QString page = QStringLiteral("http://127.0.0.1:8080/AuthWeb/MobileHelp.aspx?lang=eng");
  const ArgCase cases[] = {
      {"the owner's string", QStringLiteral("hwnd:4242,url:%1,x:100,y:50,width:800,height:900,topmost:0").arg(page),
       true, 4242, page, 100, 50, 900, 950, 0},
      // Empty: the built-in page over (10,10)-(1010,1010), topmost, and no made-up owner.
      {"empty", QString(), true, 0, builtIn, 10, 10, 1010, 1010, 1},
      {"blanks only", QStringLiteral("   "), true, 0, builtIn, 10, 10, 1010, 1010, 1},
      // A comma in the address makes eight parts: nothing is read at all.
      {"comma in the address", QStringLiteral("hwnd:7,url:http://h/p?a=1,2,x:1,y:2,width:3,height:4,topmost:0"), false,
       0, QString(), 0, 0, 0, 0, 1},
      {"six parts", QStringLiteral("hwnd:7,url:http://h/,x:1,y:2,width:3,height:4"), false, 0, QString(), 0, 0, 0, 0, 1},
      // A bad part stops the reading; what came before it stays.
      {"part without a colon", QStringLiteral("hwnd:7,url:http://h/,x1,y:2,width:3,height:4,topmost:0"), false, 7,
       QStringLiteral("http://h/"), 0, 0, 0, 0, 1},
      {"empty value", QStringLiteral("hwnd:7,url:http://h/,x:5,y:6,width:,height:4,topmost:0"), false, 7,
       QStringLiteral("http://h/"), 5, 6, 0, 0, 1},
      {"no address", QStringLiteral("hwnd:7,url:,x:5,y:6,width:3,height:4,topmost:0"), false, 7, QString(), 0, 0, 0, 0,
       1},
      // Leading digits: blanks, a sign, then digits; no digits is 0. The value is what follows
      // the first colon, so an address keeps its own colons.
      {"leading digits", QStringLiteral("hwnd: 12ab,url:https://h:8443/x,x:-20px,y:+7,width:abc,height:99.9,topmost:2"),
       true, 12, QStringLiteral("https://h:8443/x"), -20, 7, -20, 106, 2},
      {"negative owner", QStringLiteral("hwnd:-5,url:u,x:1,y:1,width:1,height:1,topmost:1"), true, 0,
       QStringLiteral("u"), 1, 1, 2, 2, 1},
      // Numbers beyond int range are clamped, and so are the sums.
      {"huge numbers", QStringLiteral("hwnd:1,url:u,x:2147483647,y:0,width:99999999999,height:1,topmost:1"), true, 1,
       QStringLiteral("u"), 2147483647, 0, 2147483647, 1, 1},
      {"over the length limit", QStringLiteral("hwnd:1,url:%1,x:1,y:1,width:1,height:1,topmost:1")
                                    .arg(QString(hv::help::kMaxArgumentLength, QLatin1Char('a'))),
       false, 0, QString(), 0, 0, 0, 0, 1},
  };
  for (const ArgCase& c : cases) {
    HelpStartInfo info;
    EXPECT_EQ(ReadHelpArguments(c.line, info), c.valid) << c.name;
    EXPECT_EQ(info.OwnerWindow, c.owner) << c.name;
    EXPECT_EQ(info.Url, c.url) << c.name;
    EXPECT_EQ(QRect(QPoint(info.Left, info.Top), QPoint(info.Right, info.Bottom)),
              QRect(QPoint(c.left, c.top), QPoint(c.right, c.bottom)))
        << c.name;
    EXPECT_EQ(info.Topmost, c.topmost) << c.name;
  }
}

TEST(HelpArgs, FramePlacement) {
  const QRect screen(0, 0, 1280, 1024);
  struct PlaceCase {
    const char* name;
    QString line;
    QRect screen;
    QPoint topLeft;
  } cases[] = {
      {"built-in rectangle", QString(), screen, {280, 138}},
      {"centred over the owner's area", QStringLiteral("hwnd:1,url:u,x:100,y:50,width:800,height:900,topmost:1"),
       screen, {270, 128}},
      // Odd differences round toward zero, also when the area is smaller than the frame.
      {"area smaller than the frame", QStringLiteral("hwnd:1,url:u,x:600,y:400,width:100,height:100,topmost:1"),
       screen, {600 - 179, 400 - 321}},
      {"no width: the screen's centre", QStringLiteral("hwnd:1,url:u,x:100,y:50,width:0,height:900,topmost:1"), screen,
       {410, 140}},
      {"off the right and bottom", QStringLiteral("hwnd:1,url:u,x:1200,y:900,width:400,height:400,topmost:1"), screen,
       {1280 - 10 - 459, 1024 - 10 - 743}},
      {"off the left and top", QStringLiteral("hwnd:1,url:u,x:-3000,y:-3000,width:400,height:400,topmost:1"), screen,
       {10, 10}},
      {"second screen", QStringLiteral("hwnd:1,url:u,x:2000,y:100,width:800,height:800,topmost:1"),
       QRect(1280, 0, 1920, 1080), {2000 + 170, 100 + 28}},
      // A screen smaller than the frame: its top-left stays in view.
      {"tiny screen", QStringLiteral("hwnd:1,url:u,x:0,y:0,width:300,height:300,topmost:1"), QRect(0, 0, 400, 300),
       {10, 10}},
  };
  for (const PlaceCase& c : cases) {
    HelpStartInfo info;
    ReadHelpArguments(c.line, info);
    const QRect r = hv::help::PlaceHelpFrame(info, c.screen);
    EXPECT_EQ(r.topLeft(), c.topLeft) << c.name;
    EXPECT_EQ(r.size(), QSize(459, 743)) << c.name;
  }
}

}  // namespace
