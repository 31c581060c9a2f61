/*
 * Builds the password change form and the dialog frame that submits it. CDlgPassword places the
 * service's message above three masked edits and a status label, and filters Tab so focus circles
 * among the edits. On OK, CDlgBasePassword checks for empty fields, builds the form body and runs
 * the post on a CPanelQuery worker. OnAnswer then re-enables the page and either closes the dialog
 * or reports the failure. While a post is pending, m_posting blocks OK, Cancel and the page.
 */
#include "agent/startup/DlgPassword.h"

#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelQuery.h"
#include "agent/startup/DlgPasswordChange.h"
#include "agent/startup/Texts.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/WebQuery.h"
#include "skin/MessageBox.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// Pixel layout: the edits are kEditRight minus kEditLeft (277) wide, and the first column reserves
// kEditLeft minus the 12-pixel spacing, so the edits start at 135.
constexpr int kContentWidth = 432;
constexpr int kEditLeft = 135;
constexpr int kEditRight = 412;
}  // namespace

CDlgPassword::CDlgPassword(const QString& message, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DlgPassword"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  QString text = message;
  // Each "&#xD;" becomes a newline, and the plain-text format keeps the rest of the message from
  // being read as markup.
  text.replace(QLatin1String("&#xD;"), QLatin1String("\n"));
  auto* explain = new QLabel(text, this);
  explain->setObjectName(QStringLiteral("PasswordMessage"));
  explain->setWordWrap(true);
  explain->setFixedWidth(kContentWidth);
  explain->setTextFormat(Qt::PlainText);
  v->addWidget(explain);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, kEditLeft - 12);
  const char* keys[3] = {"IDS_CURRENT_PASSWORD", "IDS_NEW_PASSWORD", "IDS_CONFIRM_PASSWORD"};
  const char* names[3] = {"PasswordCurrent", "PasswordNew", "PasswordConfirm"};
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(Txt(keys[i]), this);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(names[i]));
    edit->setEchoMode(QLineEdit::Password);
    edit->setAccessibleName(Txt(keys[i]));
    edit->setFixedWidth(kEditRight - kEditLeft);
    // Routes each edit's keys through eventFilter so this widget can take over Tab handling.
    edit->installEventFilter(this);
    label->setBuddy(edit);
    grid->addWidget(label, i, 0);
    grid->addWidget(edit, i, 1);
    m_edits[i] = edit;
  }
  v->addLayout(grid);
  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("PasswordStatus"));
  m_status->setProperty("role", QStringLiteral("subtle"));
  m_status->setAccessibleName(Txt("IDS_PASSWORD_SETTING"));
  v->addWidget(m_status);
  setFixedWidth(kContentWidth);
  m_edits[0]->setFocus();
}

void CDlgPassword::SetStatus(const QString& text) { m_status->setText(text); }

// Consumes Tab and Shift+Tab (or Backtab) on the three edits, so focus never leaves them. Forward
// adds 1 and back adds 2, modulo 3: from edit 0, back goes to (0+2)%3 = 2, the confirmation; from
// edit 2, forward goes to 0.
bool CDlgPassword::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool back = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (key->key() == Qt::Key_Tab || back) {
      for (int i = 0; i < 3; ++i) {
        if (watched != m_edits[i]) continue;
        m_edits[(i + (back ? 2 : 1)) % 3]->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

CDlgBasePassword::CDlgBasePassword(const QString& message, const QString& loginId, const QString& language,
                                   QWidget* parent)
    : CBaseDialog(parent), m_loginId(loginId), m_language(language) {
  setObjectName(QStringLiteral("DlgBasePassword"));
  SetTitle(Txt("IDS_PASSWORD_SETTING"));
  SetButtonText(Txt("IDS_OK2"), Txt("IDS_CANCEL"));
  m_page = new CDlgPassword(message);
  SetContent(m_page);
  m_query = new CPanelQuery(this);
  // The request id is ignored; only one post is pending at a time because OnOK returns early while
  // m_posting is set.
  connect(m_query, &CPanelQuery::answered, this, [this](quint64, const QVariant& r) { OnAnswer(r); });
}

void CDlgBasePassword::ShowMessage(const QString& text) {
  HVLOG(0, "CDlgPassword::MessageBox : %s", qUtf8Printable(text));
  // The page stays disabled while the modal box is open and is enabled again when the box returns.
  m_page->setEnabled(false);
  CMessageBox box;
  box.MessageBoxW(Txt("IDS_PASSWORD_SETTING"), text, 64, this);
  m_page->setEnabled(true);
}

void CDlgBasePassword::SetPosting(bool posting) {
  m_posting = posting;
  m_page->setEnabled(!posting);
  EnableButton(kButton1, !posting);
  EnableButton(kButton2, !posting);
  m_page->SetStatus(posting ? Txt("IDS_MSG_PASSWORD_CHANGING") : QString());
}

void CDlgBasePassword::OnOK() {
  if (m_posting) return;
  CDlgPassword* p = m_page;
  // The first empty edit, in the order current, new, confirm, gets the message and the focus; with
  // only the new password empty, focus goes to it.
  for (QLineEdit* e : {p->Current(), p->Next(), p->Confirm()}) {
    if (!e->text().isEmpty()) continue;
    ShowMessage(Txt("IDS_MSG_BLANK_SPACE_NOT_ALLOWED"));
    e->setFocus();
    return;
  }
  const QString body =
      account::PasswordChangeBody(m_loginId, p->Current()->text(), p->Next()->text(), p->Confirm()->text(), m_language);
  // The query gets the web client's proxy here, on the window thread; the worker owns it after.
  auto query = std::make_shared<WebQuery>();
  query->TakeProxyFrom(AfxWeb());
  const QString url = AfxWeb().Url(QStringLiteral("URL_CHANGEPASSWORD"));
  HVLOG(0, "==> CDlgPassword::ChangePassword %s", qUtf8Printable(url));
  SetPosting(true);
  m_query->Run(
      [query, url, body] {
        const account::PasswordChangeAnswer a = account::PostPasswordChange(*query, url, body);
        return QVariant(QVariantList{a.answered, a.retcode, a.message});
      },
      -1);
}

void CDlgBasePassword::OnAnswer(const QVariant& result) {
  const QVariantList r = result.toList();
  // A missing list entry reads as false or empty, so a malformed result counts as no answer.
  const bool gotAnswer = r.value(0).toBool();
  const QString retcode = r.value(1).toString();
  const QString message = r.value(2).toString();
  SetPosting(false);
  // Only an answered post with retcode "100" counts as a change.
  const bool changed = gotAnswer && retcode == QLatin1String("100");
  HVLOG(0, "<== CDlgPassword::ChangePassword answered %d retcode %s", gotAnswer ? 1 : 0, qUtf8Printable(retcode));
  emit answered(changed);
  if (changed) {
    ShowMessage(Txt("IDS_PASSWORD_CHANGED"));
    // Calls the base OK directly, so the override's checks and post do not run again while the
    // dialog closes.
    CBaseDialog::OnOK();
    return;
  }
  // The network error comes first, then the service's own message, then the generic failure with
  // the retcode appended. The typed text stays in the edits, and focus returns to the current
  // password.
  if (!gotAnswer) {
    ShowMessage(Txt("IDS_MSG_NETWORK_ERROR"));
  } else if (!message.isEmpty()) {
    ShowMessage(message);
  } else {
    ShowMessage(Txt("IDS_MSG_PASSWORD_CHANGE_FAIL") + QStringLiteral("\nErrorCode : %1").arg(retcode));
  }
  m_page->Current()->setFocus();
}

void CDlgBasePassword::OnCancel() {
  // The post holds the service's answer for at most its time-out; closing meanwhile would leave
  // the agent not knowing whether the password changed.
  if (m_posting) return;
  // Without a pending post, Cancel closes the dialog as the base class does.
  CBaseDialog::OnCancel();
}
