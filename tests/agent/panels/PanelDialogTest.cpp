#include "agent/panels/PanelDialog.h"
#include "skin/BaseDialog.h"

#include <QTimer>

#include <gtest/gtest.h>

// A favorites dialog is open when the password dialog is asked for: the first is answered as
// cancelled before the second shows, so only one is ever open.
TEST(PanelDialog, OpeningASecondDialogClosesTheFirst) {
  CBaseDialog first, second;
  first.SetButtonText(QStringLiteral("OK"));
  second.SetButtonText(QStringLiteral("OK"));
  bool firstHiddenWhenSecondShown = false;
  int secondResult = -1;
  QTimer::singleShot(50, [&] {
    QTimer::singleShot(50, [&] {
      firstHiddenWhenSecondShown = !first.isVisible() && second.isVisible();
      second.Cancel();
    });
    secondResult = ShowPanelDialog(second);
  });
  const int firstResult = ShowPanelDialog(first);
  EXPECT_TRUE(firstHiddenWhenSecondShown);
  EXPECT_EQ(firstResult, 2);  // cancel
  EXPECT_EQ(secondResult, 2);
}
