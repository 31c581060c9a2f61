/*
 * Builds the about tool window in code: a 36-pixel title bar, a body with the skin's icon next to
 * the product, version and licence texts, and a bottom row with the default close button. Object
 * names and the "role" property are what the style sheet keys on. The window deletes itself on
 * close, whether closed by the button or by Escape, and the left button drags it from any point on
 * it.
 */
#include "skin/AboutWnd.h"

#include "skin/Skin.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

CAboutWnd::CAboutWnd(const Texts& texts, QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("AboutWnd"));
  // Every close destroys the widget, so the owner must not use its pointer after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(texts.title);
  setAccessibleName(texts.title);
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);
  auto* titleBar = new QWidget(this);
  titleBar->setObjectName(QStringLiteral("DialogTitleBar"));
  // Without this attribute a plain QWidget does not paint a style sheet background.
  titleBar->setAttribute(Qt::WA_StyledBackground);
  titleBar->setFixedHeight(36);
  auto* titleLayout = new QHBoxLayout(titleBar);
  titleLayout->setContentsMargins(14, 0, 14, 0);
  auto* title = new QLabel(texts.title, titleBar);
  title->setObjectName(QStringLiteral("DialogTitle"));
  titleLayout->addWidget(title);
  outer->addWidget(titleBar);

  auto* body = new QWidget(this);
  auto* bodyLayout = new QHBoxLayout(body);
  bodyLayout->setContentsMargins(24, 20, 24, 8);
  bodyLayout->setSpacing(18);
  auto* mark = new QLabel(body);
  // Requests a 56 by 56 pixmap from the icon the skin returns for 128.
  mark->setPixmap(skin::Icon(128).pixmap(QSize(56, 56)));
  mark->setAlignment(Qt::AlignTop);
  bodyLayout->addWidget(mark);
  auto* textColumn = new QVBoxLayout();
  textColumn->setSpacing(6);
  auto* product = new QLabel(texts.product, body);
  product->setProperty("role", QStringLiteral("heading"));
  product->setObjectName(QStringLiteral("AboutProduct"));
  textColumn->addWidget(product);
  m_version = new QLabel(texts.version, body);
  m_version->setObjectName(QStringLiteral("AboutVersion"));
  // The version line can be selected with the mouse, for example to copy it.
  m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  textColumn->addWidget(m_version);
  auto* license = new QPushButton(texts.license, body);
  license->setObjectName(QStringLiteral("AboutLicense"));
  license->setProperty("role", QStringLiteral("link"));
  license->setAccessibleName(texts.license);
  license->setFlat(true);
  license->setCursor(Qt::PointingHandCursor);
  // The click is only passed on as licenseRequested; showing the licence is left to the owner.
  connect(license, &QPushButton::clicked, this, &CAboutWnd::licenseRequested);
  textColumn->addWidget(license, 0, Qt::AlignLeft);
  textColumn->addStretch(1);
  bodyLayout->addLayout(textColumn, 1);
  outer->addWidget(body, 1);

  auto* bottom = new QHBoxLayout();
  bottom->setContentsMargins(24, 0, 24, 16);
  bottom->addStretch(1);
  auto* close = new QPushButton(texts.close, this);
  close->setObjectName(QStringLiteral("AboutClose"));
  close->setAccessibleName(texts.close);
  close->setProperty("role", QStringLiteral("primary"));
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  bottom->addWidget(close);
  outer->addLayout(bottom);
}

QString CAboutWnd::VersionText() const { return m_version->text(); }

void CAboutWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CAboutWnd::mousePressEvent(QMouseEvent* event) {
  // The offset between the cursor and the frame's corner is kept so that mouseMoveEvent moves the
  // window without a jump.
  if (event->button() == Qt::LeftButton) m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  QWidget::mousePressEvent(event);
}

void CAboutWnd::mouseMoveEvent(QMouseEvent* event) {
  // Any motion with the left button down moves the window, wherever the press was.
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - m_dragOffset);
  QWidget::mouseMoveEvent(event);
}
