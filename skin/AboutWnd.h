#pragma once

#include <QWidget>

class QLabel;

// The about window "AboutWnd": a small frameless tool window with the product's mark, name and
// version, a link to the licence text and a close button. The owner gives the texts (this
// library knows no language files) and recreates the window each time it is asked for.
class CAboutWnd : public QWidget {
  Q_OBJECT
 public:
  struct Texts {
    QString title;        // window title ("IDS_PRODUCT_INFO2")
    QString product;      // product name
    QString version;      // the whole version line, already formatted
    QString license;      // link text for the licence
    QString close;        // close button
  };
  static constexpr int kWidth = 340, kHeight = 230;

  CAboutWnd(const Texts& texts, QWidget* owner);

  QString VersionText() const;

 signals:
  void licenseRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QLabel* m_version;
  QPoint m_dragOffset;
};
