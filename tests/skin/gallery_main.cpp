// hv_skin_gallery: every control of the panels on one page, for looking at the style sheet.
//   hv_skin_gallery [--grab file.png]   (--grab writes a picture of the page and quits)
#include "skin/Skin.h"
#include "tests/skin/Gallery.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  skin::ApplyStyle(app, QString());
  QWidget* page = BuildGallery();
  page->setWindowTitle(QStringLiteral("Helvora controls"));
  page->show();
  const QStringList args = app.arguments();
  const qsizetype grab = args.indexOf(QStringLiteral("--grab"));
  if (grab > 0 && grab + 1 < args.size()) {
    const QString file = args.at(grab + 1);
    QTimer::singleShot(300, page, [page, file] {
      const bool ok = page->grab().save(file);
      QApplication::exit(ok ? 0 : 1);
    });
  }
  const int rc = app.exec();
  delete page;
  return rc;
}
