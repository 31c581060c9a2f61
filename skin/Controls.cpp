/*
 * Wraps Qt widgets into the skin's controls and turns their own signals into signals that carry
 * the control's number or an item's label. Each control sets an object name (and sometimes a
 * "role" property) that the style sheet can select on. The toast is driven by Show: it places the
 * notice, shows it, announces it to screen readers and starts a single-shot timer. When that timer
 * fires, an opacity fade runs and hides the notice at its end. The eliding header shortens each
 * title while its style option is built, so painting and ShownTitle get the same text.
 */
#include "skin/Controls.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

CSkinCombo::CSkinCombo(int controlId, QWidget* parent) : QComboBox(parent), m_id(controlId) {
  setObjectName(QStringLiteral("SkinCombo"));
  setFocusPolicy(Qt::StrongFocus);
  // currentIndexChanged reports -1 when the list is cleared or emptied; that case is dropped, so
  // selectionChanged only ever carries a real index.
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) emit selectionChanged(m_id, index);
  });
}

int CSkinCombo::AddString(const QString& text) {
  addItem(text);
  // addItem appends, so the new entry's index is count() - 1: the third string added returns 2.
  return count() - 1;
}

CSkinEdit::CSkinEdit(int controlId, QWidget* parent) : QLineEdit(parent), m_id(controlId) {
  setObjectName(QStringLiteral("SkinEdit"));
}

void CSkinEdit::SetButton(const QIcon& icon, const QString& text, const QString& accessibleName) {
  // The button is created and connected only on the first call; later calls only restyle it, so
  // one click never emits command twice.
  if (!m_button) {
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("EditButton"));
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setFocusPolicy(Qt::StrongFocus);
    connect(m_button, &QToolButton::clicked, this, [this] { emit command(m_id); });
  }
  m_button->setIcon(icon);
  m_button->setText(text);
  m_button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  m_button->setAccessibleName(accessibleName);
  m_button->setToolTip(accessibleName);
  m_button->show();
  // Runs the layout below at once with the current size; the null event skips the base handler.
  resizeEvent(nullptr);
}

void CSkinEdit::resizeEvent(QResizeEvent* event) {
  if (event) QLineEdit::resizeEvent(event);
  if (!m_button) return;
  // For an edit 30 px high, the button is 24 px high, at least 24 px wide and 3 px in from the top
  // and right. The right text margin of w + 2 keeps typed text out from under it.
  const int h = height() - 6;
  const int w = qMax(h, m_button->sizeHint().width());
  m_button->setGeometry(width() - w - 3, 3, w, h);
  setTextMargins(0, 0, w + 2, 0);
}

CMultiLineEdit::CMultiLineEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("MultiLineEdit"));
  setTabChangesFocus(true);
  // A limit of 0 or less turns the cap off. The length is counted in QString units: with a limit
  // of 5, pasting "abcdefg" leaves "abcde".
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (m_limit <= 0) return;
    const QString t = toPlainText();
    if (t.size() <= m_limit) return;
    // The blocker keeps setPlainText from re-entering this handler and from emitting textChanged
    // for the cut. The cursor is then moved to the end, after the new text.
    QSignalBlocker block(this);
    setPlainText(t.left(m_limit));
    moveCursor(QTextCursor::End);
  });
}

void CMultiLineEdit::SetLengthLimit(int units) { m_limit = units; }

CTextButton::CTextButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setObjectName(QStringLiteral("TextButton"));
  setProperty("role", QStringLiteral("text"));
  setFocusPolicy(Qt::StrongFocus);
  // Without autoDefault, having the focus in a dialog does not make this button the default
  // button.
  setAutoDefault(false);
}

void CTextButton::SetCheck(bool checked) {
  // The button becomes checkable on the first call and stays checkable afterwards.
  setCheckable(true);
  setChecked(checked);
}

void CTextButton::SetTextColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::ButtonText, color);
  setPalette(p);
}

CDatePicker::CDatePicker(QWidget* parent) : QDateEdit(parent) {
  setObjectName(QStringLiteral("DatePicker"));
  setCalendarPopup(true);
  setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  setDate(QDate::currentDate());
  calendarWidget()->setAccessibleName(tr("Calendar"));
}

CToastWnd::CToastWnd(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ToastWnd"));
  // Clicks pass through the notice to the widgets beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Without this attribute a plain QWidget does not paint a style-sheet background.
  setAttribute(Qt::WA_StyledBackground);
  m_label = new QLabel(this);
  m_label->setObjectName(QStringLiteral("ToastText"));
  m_label->setWordWrap(true);
  m_label->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 10, 16, 10);
  layout->addWidget(m_label);
  m_timer = new QTimer(this);
  m_timer->setSingleShot(true);
  // A new opacity effect is made for each fade, since installing or clearing an effect deletes the
  // previous one. On finish the notice hides and drops the effect, so the next Show starts opaque.
  // DeleteWhenStopped frees the animation, and the QPointer m_fade then reads null.
  connect(m_timer, &QTimer::timeout, this, [this] {
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(300);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
      hide();
      setGraphicsEffect(nullptr);
    });
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
  });
  setAccessibleName(tr("Notice"));
  hide();
}

QString CToastWnd::Text() const { return m_label->text(); }

void CToastWnd::Place() {
  QWidget* p = parentWidget();
  if (!p) return;
  // As wide as the text needs (up to the parent's width less a margin), then as high as the
  // wrapped text needs at that width.
  const int textWidth = m_label->fontMetrics().horizontalAdvance(m_label->text());
  // With a parent 400 px wide: a text 100 px wide gives max(120, min(360, 140)) = 140; a text 500
  // px wide gives 360.
  const int w = qMax(120, qMin(p->width() - 40, textWidth + 40));
  // The 32 and 20 match the layout's 16 px side and 10 px top and bottom margins; the height is
  // never under 36.
  const int h = m_label->heightForWidth(w - 32) + 20;
  resize(w, qMax(h, 36));
  // Centred across the parent, with its bottom edge 30 px above the parent's bottom.
  move((p->width() - width()) / 2, p->height() - height() - 30);
}

void CToastWnd::Show(const QString& text, int durationMs) {
  // A fade still running is stopped and its effect removed, so the new text shows fully opaque.
  if (m_fade) m_fade->stop();
  setGraphicsEffect(nullptr);
  m_label->setText(text);
  m_label->setAccessibleName(text);
  Place();
  raise();
  show();
  QAccessibleEvent ev(m_label, QAccessible::Alert);
  QAccessible::updateAccessibility(&ev);
  // Times under 500 ms become 500; restarting the timer replaces any countdown still running.
  m_timer->start(qMax(500, durationMs));
}

CSkinTree::CSkinTree(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("SkinTree"));
  setHeaderHidden(true);
  setColumnCount(1);
  // Clicking an item that was not current also changes the current item, so itemPointed can arrive
  // from both connections.
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { emit itemPointed(item->text(0)); });
  connect(this, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { emit itemChosen(item->text(0)); });
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // currentItemChanged can pass null, for example when the tree is cleared.
    if (item) emit itemPointed(item->text(0));
  });
}

QTreeWidgetItem* CSkinTree::AddPath(const QString& path) {
  QTreeWidgetItem* parent = nullptr;
  // Empty parts are skipped, so "a//b/" adds "a" then "b". An empty path adds nothing and returns
  // nullptr.
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    QTreeWidgetItem* found = nullptr;
    const int n = parent ? parent->childCount() : topLevelItemCount();
    // The first sibling with the same label is reused: "Network/VPN" then "Network/Proxy" share
    // one "Network" item.
    for (int i = 0; i < n && !found; ++i) {
      QTreeWidgetItem* c = parent ? parent->child(i) : topLevelItem(i);
      if (c->text(0) == part) found = c;
    }
    if (!found) {
      found = parent ? new QTreeWidgetItem(parent, {part}) : new QTreeWidgetItem(this, {part});
      // The parent is expanded so the new child can be seen.
      if (parent) parent->setExpanded(true);
    }
    parent = found;
  }
  return parent;
}

int CSkinTree::CurrentPreOrderIndex() const {
  int index = 0;
  // The iterator visits every item in pre-order, collapsed ones included. For Network > VPN,
  // Proxy, the item Proxy is at 2. It needs a non-const tree, hence the const_cast.
  for (QTreeWidgetItemIterator it(const_cast<CSkinTree*>(this)); *it; ++it, ++index)
    if (*it == currentItem()) return index;
  return -1;
}

void CSkinTree::keyPressEvent(QKeyEvent* event) {
  // Enter on a current item is used up here. Without a current item, or for other keys, the tree
  // handles the key as usual.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    emit itemChosen(currentItem()->text(0));
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void CElidingHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  if (option->text.isEmpty()) return;
  // The room the style leaves for the label in this section (its padding, and the sort arrow
  // when one shows), measured in the header's own font, which the style sheet sets too.
  QStyleOptionHeader probe(*option);
  // The room is measured on a rect as wide as the section and at least as high as the header's
  // size hint, so it depends only on the section's size.
  probe.rect = QRect(0, 0, sectionSize(logicalIndex), qMax(height(), sizeHint().height()));
  int room = style()->subElementRect(QStyle::SE_HeaderLabel, &probe, this).width();
  if (option->sortIndicator != QStyleOptionHeader::None) {
    const QRect arrow = style()->subElementRect(QStyle::SE_HeaderArrow, &probe, this);
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &probe, this);
    // The arrow's width is taken off only when the style lays the arrow over the label; an arrow
    // set beside the label leaves the room as it is.
    if (arrow.intersects(label)) room -= arrow.width();
  }
  // A negative room is treated as 0, which elides the whole title.
  option->text = fontMetrics().elidedText(option->text, Qt::ElideRight, qMax(0, room));
}

QString CElidingHeader::ShownTitle(int logicalIndex) const {
  QStyleOptionHeader option;
  // Builds the same option that painting builds, so the result is the elided text as drawn.
  initStyleOption(&option);
  initStyleOptionForIndex(&option, logicalIndex);
  return option.text;
}
