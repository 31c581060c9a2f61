/*
 * Gives the standby panel's pages a shared base: translated text that falls back to its key, and a
 * message handler that answers only the take-focus message. CEmptyPage builds its title and
 * empty-state label in Initialize, and Title calls Create before reading the title label.
 */
#include "agent/panels/PanelPage.h"

#include "agent/control/MainControl.h"
#include "platform/WindowMessages.h"

#include <QLabel>
#include <QVBoxLayout>

CPanelPage::CPanelPage(QWidget* parent) : CBaseWnd(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setFocusPolicy(Qt::StrongFocus);
}

QString CPanelPage::Text(const char* key) {
  const QString k = QString::fromLatin1(key);
  const QString text = AfxMainControl()->ResourceText(k);
  // An empty lookup falls back to the key itself, so a missing entry shows, for example,
  // "IDS_MSG_LIST_NOT_YET" instead of a blank label.
  return text.isEmpty() ? k : text;
}

intptr_t CPanelPage::PageMessage(unsigned msg, uintptr_t, intptr_t) {
  // Any other message returns 0, which the caller reads as not handled.
  if (msg == hv::WM_PAGE_TAKE_FOCUS) {
    setFocus(Qt::OtherFocusReason);
    return 1;
  }
  return 0;
}

CEmptyPage::CEmptyPage(const char* titleKey, const QString& objectName, QWidget* parent)
    : CPanelPage(parent), m_titleKey(titleKey) {
  setObjectName(objectName);
  // The accessible name is set here, before Initialize has built the title label.
  setAccessibleName(Text(titleKey));
}

void CEmptyPage::Initialize() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 18, 24, 18);
  m_title = new QLabel(Text(m_titleKey), this);
  m_title->setObjectName(QStringLiteral("PageTitle"));
  m_title->setProperty("role", QStringLiteral("heading"));
  m_title->setAccessibleName(m_title->text());
  v->addWidget(m_title);
  v->addStretch(1);
  m_empty = new QLabel(Text("IDS_MSG_LIST_NOT_YET"), this);
  m_empty->setObjectName(QStringLiteral("EmptyState"));
  m_empty->setProperty("role", QStringLiteral("subtle"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setAccessibleName(m_empty->text());
  v->addWidget(m_empty);
  v->addStretch(2);
}

QString CEmptyPage::Title() const {
  // Create is not const, hence the cast; it is called before m_title is read.
  const_cast<CEmptyPage*>(this)->Create();
  return m_title->text();
}
