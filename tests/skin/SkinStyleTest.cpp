#include "skin/Skin.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

// A window built before the font is applied (the console builds its frame while the font
// database fills) must show the applied face, with and without its own style-sheet font size.
TEST(SkinStyleTest, WidgetsMadeBeforeTheFontTakeItsFace) {
  QWidget window;
  auto* plain = new QLabel(QStringLiteral("Helvora Agent"), &window);
  auto* titled = new QLabel(QStringLiteral("Helvora Agent"), &window);
  titled->setObjectName(QStringLiteral("TitleText"));  // 10.5 pt semi-bold by the style sheet
  skin::ApplyFont(*qApp, QStringLiteral("DejaVu Sans"));
  window.show();
  for (QLabel* label : {plain, titled}) {
    EXPECT_EQ(label->font().families().value(0).toStdString(), "DejaVu Sans") << qPrintable(label->objectName());
  }
  EXPECT_DOUBLE_EQ(titled->font().pointSizeF(), 10.5);
  skin::ApplyFont(*qApp, QString());  // the face every other test runs with
  EXPECT_NE(plain->font().families().value(0).toStdString(), "DejaVu Sans");
}
