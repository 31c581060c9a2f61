/*
 * Builds the confirmation content for one real-time support request. The constructor sizes the
 * widget from the number of content lines, then stacks a bold headline, a two-column grid of
 * labelled values and a read-only text pane. ValueText finds a value label again by the object
 * name the constructor gave it (a fixed prefix plus the row's key), so callers must pass the same
 * keys used in the rows. ContentText reads the pane back.
 */
#include "agent/panels/DlgSupport.h"

#include "agent/panels/PanelPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString Tr(const char* key) { return CPanelPage::Text(key); }

}  // namespace

CDlgSupport::CDlgSupport(const hv::waiting::SupportRequestDetail& d, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DlgSupport"));
  const QStringList lines = hv::waiting::RequestContentLines(d.requestContent);
  // The height counts between 1 and kMaxShownLines lines, and anything past that scrolls inside
  // the pane. For example, 20 lines give 217 + 24 * 8 = 409 pixels, and no lines still reserve one
  // line, giving 241.
  const int shown = int(qBound(qsizetype(1), lines.size(), qsizetype(kMaxShownLines)));
  setFixedSize(kWidth, kBaseHeight + kLineHeight * shown);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(10);
  auto* headline = new QLabel(d.clientName + Tr("IDS_MSG_CUSTOMER_SUPPORT_REQUEST"), this);
  headline->setObjectName(QStringLiteral("DlgSupportHeadline"));
  headline->setWordWrap(true);
  headline->setStyleSheet(QStringLiteral("font-weight: 600;"));
  headline->setAccessibleName(headline->text());
  v->addWidget(headline);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  const QString noInfo = Tr("IDS_NO_INFO2");
  const struct {
    const char* key;
    QString value;
    bool selectable;
  } rows[] = {
      {"IDS_CUSTOMER_NAME", d.clientName, true},
      {"IDS_TEL_NUMBER", d.clientTel.trimmed().isEmpty() ? noInfo : d.clientTel, !d.clientTel.trimmed().isEmpty()},
      {"IDS_EMAIL", d.clientEmail.trimmed().isEmpty() ? noInfo : d.clientEmail, !d.clientEmail.trimmed().isEmpty()},
      {"IDS_REQUEST_DATE", d.requestDt, false},
      {"IDS_SUPPORT_TYPE", hv::waiting::SupportTypeName(d.supportType), false},
      {"IDS_CONTENTS", QString(), false},
  };
  int r = 0;
  for (const auto& row : rows) {
    auto* label = new QLabel(Tr(row.key) + QStringLiteral(" :"), this);
    label->setProperty("role", QStringLiteral("subtle"));
    grid->addWidget(label, r, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* value = new QLabel(row.value, this);
    // ValueText looks values up by this exact name, so changing the prefix or the key here breaks
    // that lookup.
    value->setObjectName(QStringLiteral("DlgSupportValue_") + QLatin1String(row.key));
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    if (row.selectable) {
      value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      value->setFocusPolicy(Qt::TabFocus);
      value->setCursor(Qt::IBeamCursor);
    }
    value->setAccessibleName(Tr(row.key));
    value->setAccessibleDescription(row.value);
    label->setBuddy(value);
    grid->addWidget(value, r, 1);
    ++r;
  }
  grid->setColumnStretch(1, 1);
  v->addLayout(grid);

  m_content = new QPlainTextEdit(this);
  m_content->setObjectName(QStringLiteral("DlgSupportContent"));
  m_content->setReadOnly(true);
  m_content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_content->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The pane shows the same lines that were counted for the height, joined back with newlines.
  m_content->setPlainText(lines.join(QLatin1Char('\n')));
  m_content->setAccessibleName(Tr("IDS_CONTENTS"));
  m_content->setTabChangesFocus(true);
  v->addWidget(m_content, 1);
}

QString CDlgSupport::ValueText(const char* labelKey) const {
  const auto* value = findChild<QLabel*>(QStringLiteral("DlgSupportValue_") + QLatin1String(labelKey));
  // A key with no matching row yields an empty string.
  return value ? value->text() : QString();
}

QString CDlgSupport::ContentText() const { return m_content->toPlainText(); }
