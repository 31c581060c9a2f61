/*
 * Implements the favorite add dialog. CDlgFavoriteAdd owns the two line edits, strips refused
 * characters as they are edited, and signals refusedCharacter. CDlgBaseFavoriteAdd shows that
 * signal as a warning and validates both fields when Save is clicked. It then hands the text to
 * the function given through SetSave, whose callback reaches Saved, which closes the dialog on 100
 * or keeps it open with a message. Without SetSave, Save does nothing after validation.
 */
#include "agent/panels/FavoriteDialog.h"

#include "agent/control/GlobalData.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/FavoriteData.h"
#include "agent/panels/PanelPage.h"
#include "agent/web/AgentWeb.h"
#include "skin/MessageBox.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr int kWarning = 0x30;
constexpr int kError = 0x10;
constexpr int kInformation = 0x40;
// Longest field the service keeps; a paste of a whole document stops here.
constexpr int kMaxFieldUnits = 2000;

}  // namespace

CDlgFavoriteAdd::CDlgFavoriteAdd(bool message, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FavoriteAddFields"));
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setVerticalSpacing(10);
  m_firstLabel = new QLabel(CPanelPage::Text(message ? "IDS_SHORTCUT" : "IDS_FAVORITE_NAME"), this);
  m_secondLabel = new QLabel(CPanelPage::Text(message ? "IDS_MESSAGE" : "IDS_URL"), this);
  m_first = new QLineEdit(this);
  m_second = new QLineEdit(this);
  m_first->setObjectName(QStringLiteral("FavoriteFirstField"));
  m_second->setObjectName(QStringLiteral("FavoriteSecondField"));
  for (QLineEdit* e : {m_first, m_second}) {
    e->setMaxLength(kMaxFieldUnits);
    e->setMinimumWidth(300);
    // textEdited comes for typing, pasting and dropping alike.
    connect(e, &QLineEdit::textEdited, this, [this, e](const QString& text) { Check(e, text); });
  }
  m_first->setAccessibleName(m_firstLabel->text());
  m_second->setAccessibleName(m_secondLabel->text());
  m_firstLabel->setBuddy(m_first);
  m_secondLabel->setBuddy(m_second);
  // For message kinds the shortcut key cannot be edited, and Tab skips it, so focus only lands on
  // the message text.
  m_first->setReadOnly(message);
  if (message) m_first->setFocusPolicy(Qt::ClickFocus);
  form->addRow(m_firstLabel, m_first);
  form->addRow(m_secondLabel, m_second);
  setTabOrder(m_first, m_second);
}

void CDlgFavoriteAdd::Check(QLineEdit* edit, const QString& text) {
  if (!hv::favorites::HasRefusedCharacter(text)) return;
  QString clean = text;
  clean.remove(QLatin1Char('%')).remove(QLatin1Char('&')).remove(QLatin1Char('+'));
  // The cursor moves back by the number of removed characters. For example, "ab%c" with the cursor
  // at 3 becomes "abc" with the cursor at 2. The qBound keeps it in range when the removed
  // characters lay after the cursor.
  const int cursor = edit->cursorPosition() - int(text.size() - clean.size());
  // setText does not emit textEdited, so this change does not re-enter Check.
  edit->setText(clean);
  edit->setCursorPosition(qBound(0, cursor, int(clean.size())));
  emit refusedCharacter();
}

CDlgBaseFavoriteAdd::CDlgBaseFavoriteAdd(bool message, const QString& title, QWidget* parent) : CBaseDialog(parent) {
  setObjectName(QStringLiteral("FavoriteAddDialog"));
  setAccessibleName(title);
  SetTitle(title);
  m_fields = new CDlgFavoriteAdd(message);
  SetContent(m_fields);
  SetButtonText(CPanelPage::Text("IDS_SAVE"), CPanelPage::Text("IDS_CANCEL"));
  if (QPushButton* b = Button(kButton1)) b->setObjectName(QStringLiteral("FavoriteSaveButton"));
  if (QPushButton* b = Button(kButton2)) b->setObjectName(QStringLiteral("FavoriteCancelButton"));
  connect(m_fields, &CDlgFavoriteAdd::refusedCharacter, this,
          [this] { Message(CPanelPage::Text("IDS_MSG_NOT_USE_CHARACTER"), kWarning); });
  (message ? m_fields->Second() : m_fields->First())->setFocus();
}

void CDlgBaseFavoriteAdd::SetFields(const QString& first, const QString& second) {
  m_fields->First()->setText(first);
  m_fields->Second()->setText(second);
}

void CDlgBaseFavoriteAdd::Message(const QString& text, int style) {
  HVLOG(0, "CDlgFavoriteAdd::MessageBox(style %d) : %s", style, qUtf8Printable(text));
  CMessageBox box;
  box.MessageBoxW(g_pGlobalData ? g_pGlobalData->AppName : QStringLiteral("Helvora Agent"), text, style, this);
}

void CDlgBaseFavoriteAdd::OnButton(int command) {
  if (command != kButton1) {
    CBaseDialog::OnButton(command);
    return;
  }
  // m_saving, together with the disabled button, keeps a second click from starting another save
  // while one is still waiting for its answer.
  if (m_saving) return;
  const QString first = m_fields->First()->text();
  const QString second = m_fields->Second()->text();
  if (hv::favorites::IsBlank(first) || hv::favorites::IsBlank(second)) {
    Message(CPanelPage::Text("IDS_MSG_COMPLETE_ALL_FIELDS"), kInformation);
    return;
  }
  // Text set from outside the edit (a prefilled item) gets the same check as typed text.
  if (hv::favorites::HasRefusedCharacter(first) || hv::favorites::HasRefusedCharacter(second)) {
    Message(CPanelPage::Text("IDS_MSG_NOT_USE_CHARACTER"), kWarning);
    return;
  }
  if (!m_save) return;
  m_saving = true;
  EnableButton(kButton1, false);
  // The dialog may be destroyed before the save answers; the QPointer then turns the callback into
  // a no-op.
  QPointer<CDlgBaseFavoriteAdd> self(this);
  m_save(first, second, [self](int outcome) {
    if (self) self->Saved(outcome);
  });
}

void CDlgBaseFavoriteAdd::Saved(int outcome) {
  m_saving = false;
  EnableButton(kButton1, true);
  if (outcome == 100) {
    HVLOG(0, "CDlgFavoriteAdd : saved");
    // Only RETCODE 100 closes the dialog, using Save's command so the caller sees it as saved.
    CBaseDialog::OnButton(kButton1);
    return;
  }
  // Refused or not sent: the dialog stays open with what was typed.
  HVLOG(3, "CDlgFavoriteAdd : not saved (%d), kept open", outcome);
  // kNotSent (-1) means no server answered, which gets its own network message.
  if (outcome == kNotSent) {
    Message(CPanelPage::Text("IDS_NETWORK_ERROR_DATA_SENDING_FAIL"), kInformation);
    return;
  }
  QString text;
  int style = kError;
  // Other codes, including 0 for an answer without RETCODE, are turned into text by the web
  // client. When it composes nothing, no message is shown.
  if (AfxWeb().ComposeServiceError(outcome, text, style)) Message(text, style);
}
