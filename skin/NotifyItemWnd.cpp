#include "skin/NotifyItemWnd.h"

#include "skin/NotifyData.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

// The kind's colour on a round badge with its glyph; drawn from vectors, so it stays sharp at
// every scale.
class CNotifyItemWnd::Badge : public QWidget {
 public:
  explicit Badge(QWidget* parent) : QWidget(parent) { setFixedSize(36, 36); }
  void SetKind(int kind) {
    m_kind = kind;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor soft = KindColor(m_kind);
    soft.setAlpha(36);
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    p.drawEllipse(rect());
    static const char* const glyphs[] = {":/skin/notify-customer.svg", ":/skin/notify-share.svg",
                                         ":/skin/notify-transfer.svg"};
    const int k = (m_kind >= 0 && m_kind < 3) ? m_kind : 0;
    QIcon(QString::fromLatin1(glyphs[k])).paint(&p, rect().adjusted(8, 8, -8, -8));
  }

 private:
  int m_kind = 0;
};

// Text in at most a few lines, wrapped at words or, for a long unbroken name, anywhere, with
// "..." where it is cut. The whole text stays in the tooltip and the accessible name.
class CNotifyItemWnd::TextBlock : public QWidget {
 public:
  TextBlock(QWidget* parent, int maxLines) : QWidget(parent), m_maxLines(maxLines) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void SetText(const QString& text) {
    m_text = text;
    setToolTip(text);
    setAccessibleName(text);
    update();
  }
  void SetColor(const QColor& c) {
    m_color = c;
    update();
  }
  QSize sizeHint() const override { return {200, fontMetrics().lineSpacing() * m_maxLines}; }
  QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing() * m_maxLines}; }

 protected:
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetricsF fm(font());
    QTextLayout layout(m_text, font());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    qreal y = 0;
    for (int n = 0; n < m_maxLines; ++n) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width());
      const bool last = n == m_maxLines - 1;
      const int end = line.textStart() + line.textLength();
      if (last && end < m_text.size()) {
        const QString rest = m_text.mid(line.textStart()).simplified();
        p.drawText(QPointF(0, y + fm.ascent()), fm.elidedText(rest, Qt::ElideRight, width()));
        break;
      }
      line.setPosition(QPointF(0, y));
      line.draw(&p, QPointF(0, 0));
      y += fm.lineSpacing();
    }
    layout.endLayout();
  }

 private:
  QString m_text;
  QColor m_color;
  int m_maxLines;
};

QColor CNotifyItemWnd::KindColor(int kind) {
  switch (kind) {
    case CNotifyData::kSessionShare: return QColor(0x1f, 0x7a, 0x8c);     // teal
    case CNotifyData::kSessionTransfer: return QColor(0xa8, 0x5d, 0x12);  // amber, dark enough for text
    default: return QColor(0x2f, 0x6f, 0xeb);                             // the house accent
  }
}

CNotifyItemWnd::CNotifyItemWnd(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("NotifyItem"));
  setProperty("role", QStringLiteral("notice"));
  setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(16, 12, 14, 12);
  outer->setSpacing(12);
  m_badge = new Badge(this);
  outer->addWidget(m_badge, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  m_title = new TextBlock(this, 1);
  m_title->setObjectName(QStringLiteral("NotifyTitle"));
  // Only the weight is the title's own; family and size follow the row's font as it changes.
  QFont bold;
  bold.setWeight(QFont::DemiBold);
  m_title->setFont(bold);
  m_text = new TextBlock(this, 2);
  m_text->setObjectName(QStringLiteral("NotifyText"));
  column->addWidget(m_title);
  column->addWidget(m_text);
  column->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  m_reject = new QPushButton(this);
  m_reject->setObjectName(QStringLiteral("NotifyReject"));
  m_reject->setProperty("role", QStringLiteral("notify"));
  m_accept = new QPushButton(this);
  m_accept->setObjectName(QStringLiteral("NotifyAccept"));
  m_accept->setProperty("role", QStringLiteral("notify-primary"));
  for (QPushButton* b : {m_accept, m_reject}) {
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  outer->addLayout(column, 1);
  hide();
}

void CNotifyItemWnd::Bind(CNotifyData* data, const QString& acceptText, const QString& rejectText) {
  if (data != m_data) {
    m_accept->setDown(false);
    m_reject->setDown(false);
    m_bound.start();
    m_timeLeft = -1;
  }
  m_data = data;
  if (!data) {
    hide();
    return;
  }
  m_badge->SetKind(data->kind);
  m_title->SetText(data->title);
  m_title->SetColor(KindColor(data->kind));
  m_text->SetText(data->text);
  m_accept->setText(acceptText);
  m_reject->setText(rejectText);
  // A screen reader names the notice first (its kind, then the customer or requester), then the
  // control; a focused button names its notice too, so the agent knows which one it answers.
  const QString notice = data->title.isEmpty() ? data->text : data->title + QStringLiteral(": ") + data->text;
  setAccessibleName(notice);
  m_accept->setAccessibleName(acceptText + QStringLiteral(" - ") + notice);
  m_reject->setAccessibleName(rejectText + QStringLiteral(" - ") + notice);
  show();
}

void CNotifyItemWnd::SetTimeLeft(qreal fraction) {
  if (qFuzzyCompare(fraction + 2, m_timeLeft + 2)) return;
  m_timeLeft = fraction;
  update(0, height() - 3, width(), 3);
}

void CNotifyItemWnd::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (!m_data) return;
  QPainter p(this);
  // The kind's stripe on the left, and the display time left as a thin bar along the bottom.
  p.fillRect(QRect(0, 0, 4, height()), KindColor(m_data->kind));
  if (m_timeLeft >= 0) {
    QColor bar = KindColor(m_data->kind);
    bar.setAlpha(110);
    p.fillRect(QRectF(4, height() - 3, (width() - 4) * std::clamp<qreal>(m_timeLeft, 0, 1), 3), bar);
  }
}
