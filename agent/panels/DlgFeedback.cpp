/*
 * Builds the feedback form: the agent's ID, an e-mail field, a section combo and a length-limited
 * text. It posts the form through SendFeedback on a worker thread. Changed keeps the character
 * counter current and emits sendEnabled, which CDlgBaseFeedback ties to its Send button. Send
 * validates the input, captures the transport on the window thread and hands copies to the worker.
 * The worker reports to Finished through a queued call guarded by a QPointer; Finished either
 * emits sent, which closes the dialog, or shows a failure and keeps the text. A shared atomic
 * flag, set by the destructor, stops the worker's walk over the servers and suppresses its report.
 */
#include "agent/panels/DlgFeedback.h"

#include "agent/control/GlobalData.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/AccountWeb.h"
#include "agent/panels/PanelDialog.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/ProfileValues.h"
#include "agent/web/AgentWeb.h"
#include "skin/Controls.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

QString Text(const char* key) { return CPanelPage::Text(key); }

// The order matters: the combo index plus one is the section number sent, so the second entry goes
// out as 2.
constexpr const char* kSections[] = {"IDS_FEEDBACK_INSTRUCTION", "IDS_FEEDBACK_ERROR", "IDS_FEEDBACK_REQUESTS",
                                     "IDS_FEEDBACK_OTHER"};

void Box(QWidget* owner, const QString& text, int style) {
  CMessageBox box;
  box.MessageBoxW(QStringLiteral("Helvora Agent"), text, style, owner);
}

}  // namespace

CDlgFeedback::CDlgFeedback(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FeedbackContent"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  auto* desc = new QLabel(Text("IDS_MSG_FEEDBACK_DESC"), this);
  desc->setWordWrap(true);
  desc->setProperty("role", QStringLiteral("subtle"));
  desc->setAccessibleName(desc->text());
  v->addWidget(desc);

  auto* form = new QFormLayout;
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(8);
  // Each form label is the language text followed by " :".
  auto label = [](const char* key) { return QString::asprintf("%s :", qUtf8Printable(Text(key))); };
  auto* id = new QLabel(AfxWeb().Settings().authServer.User(), this);
  id->setObjectName(QStringLiteral("FeedbackUserId"));
  id->setTextInteractionFlags(Qt::TextSelectableByMouse);
  id->setAccessibleName(Text("IDS_USER_ID1"));
  form->addRow(label("IDS_USER_ID1"), id);
  const QString placeholder = QString::asprintf("(%s)", qUtf8Printable(Text("IDS_MUST_INPUT")));
  m_email = new CSkinEdit(kEmail, this);
  m_email->setObjectName(QStringLiteral("FeedbackEmail"));
  m_email->SetDefaultText(placeholder);
  m_email->setAccessibleName(Text("IDS_EMAIL"));
  m_email->setMaxLength(256);
  m_email->installEventFilter(this);
  form->addRow(label("IDS_EMAIL"), m_email);
  m_section = new CSkinCombo(kSection, this);
  m_section->setObjectName(QStringLiteral("FeedbackSection"));
  m_section->setAccessibleName(Text("IDS_DIVISION"));
  for (const char* key : kSections) m_section->AddString(Text(key));
  m_section->SetCurSel(0);
  form->addRow(label("IDS_DIVISION"), m_section);
  m_content = new CMultiLineEdit(this);
  m_content->setObjectName(QStringLiteral("FeedbackText"));
  m_content->SetDefaultText(placeholder);
  // The same kMaxFeedback bounds the text and appears in the counter.
  m_content->SetLengthLimit(hv::profile::kMaxFeedback);
  m_content->setAccessibleName(Text("IDS_CONTENTS"));
  m_content->setMinimumSize(300, 140);
  form->addRow(label("IDS_CONTENTS"), m_content);
  v->addLayout(form);

  auto* bottom = new QHBoxLayout;
  m_wait = new QProgressBar(this);
  m_wait->setObjectName(QStringLiteral("FeedbackWait"));
  m_wait->setRange(0, 0);  // no end is known: the post may walk over several servers
  m_wait->setTextVisible(false);
  m_wait->setMaximumHeight(6);
  m_wait->setAccessibleName(Text("IDS_MSG_SENDING"));
  m_wait->hide();
  bottom->addWidget(m_wait, 1);
  m_counter = new QLabel(this);
  m_counter->setObjectName(QStringLiteral("FeedbackCounter"));
  m_counter->setProperty("role", QStringLiteral("subtle"));
  m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bottom->addWidget(m_counter);
  v->addLayout(bottom);

  setTabOrder(m_email, m_section);
  setTabOrder(m_section, m_content);
  connect(m_email, &QLineEdit::textChanged, this, &CDlgFeedback::Changed);
  connect(m_content, &QPlainTextEdit::textChanged, this, &CDlgFeedback::Changed);
  // Runs once so the counter starts at zero and the Send button gets its initial state.
  Changed();
}

CDlgFeedback::~CDlgFeedback() {
  // Only a running send holds a flag; setting it makes the worker stop walking the servers and
  // skip its report.
  if (m_cancel) m_cancel->store(true);
}

bool CDlgFeedback::CanSend() const {
  // Whitespace-only fields count as empty, so a field of spaces keeps Send disabled.
  return !m_email->text().trimmed().isEmpty() && !m_content->toPlainText().trimmed().isEmpty();
}

void CDlgFeedback::Changed() {
  // The count is the QString length in UTF-16 units, so a character outside the basic plane counts
  // as 2.
  const int n = int(m_content->toPlainText().size());
  m_counter->setText(QString::asprintf("%d / %d", n, hv::profile::kMaxFeedback));
  m_counter->setAccessibleName(m_counter->text());
  // While a send runs the button stays off even when both fields hold text.
  emit sendEnabled(CanSend() && !m_sending);
}

bool CDlgFeedback::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the e-mail field sends, as the button would.
  if (watched == m_email && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (CanSend()) Send();
      // Enter is consumed even when sending is not possible, so it never reaches the line edit.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CDlgFeedback::Send() {
  // The guard repeats the button's conditions because Enter and OnOK call Send directly.
  if (!CanSend() || m_sending) return;
  const QString email = m_email->text().trimmed();
  // The e-mail format is checked only here, at send time; on failure the agent is told, the field
  // regains focus and no worker starts.
  if (!hv::profile::IsValidEmail(email)) {
    Box(window(), Text("IDS_MSG_INVALID_EMAIL_FORMAT"), 48);
    m_email->setFocus(Qt::OtherFocusReason);
    return;
  }
  m_sending = true;
  m_wait->show();
  emit sendEnabled(false);
  // A new flag is made for each send; Finished releases the previous one.
  m_cancel = std::make_shared<std::atomic<bool>>(false);
  // Capture reads the web client, so it must run here on the window thread before the worker
  // starts.
  const hv::account::Transport t = hv::account::Transport::Capture();
  const int section = m_section->GetCurSel() + 1;
  const QString content = m_content->toPlainText();
  QPointer<CDlgFeedback> self(this);
  auto cancel = m_cancel;
  // The worker gets copies only, because the widget may be gone when it ends; self is null by
  // then.
  QThread* worker = QThread::create([t, section, email, content, self, cancel] {
    const int code = hv::account::SendFeedback(t, section, email, content, cancel.get());
    // After cancellation, or while the application closes, no result is posted back.
    if (cancel->load() || IsClosing()) return;
    QMetaObject::invokeMethod(qApp, [self, code] { if (self) self->Finished(code); }, Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("FeedbackWorker"));
  // The thread object deletes itself once its function returns; the widget keeps no pointer to it.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void CDlgFeedback::Finished(int code) {
  m_sending = false;
  m_cancel.reset();
  m_wait->hide();
  HVLOG(0, "CDlgFeedback : RETCODE %d", code);
  // Only RETCODE 100 counts as sent; 0 (no answer) and every other code take the failure path.
  if (code == 100) {
    emit sent();
    return;
  }
  // The text stays for another try.
  Box(window(), Text("IDS_TRANSFER_FAIL"), 48);
  // Recomputes the Send state from the current fields now that m_sending is false.
  Changed();
}

CDlgBaseFeedback::CDlgBaseFeedback(QWidget* parent) : CBaseDialog(parent), m_feedback(new CDlgFeedback) {
  setObjectName(QStringLiteral("FeedbackDialog"));
  SetTitle(Text("IDS_TITLE_FEEDBACK"));
  SetButtonText(Text("IDS_SEND2"), Text("IDS_CLOSE"));
  Button(kButton1)->setObjectName(QStringLiteral("FeedbackSend"));
  Button(kButton2)->setObjectName(QStringLiteral("FeedbackClose"));
  SetContent(m_feedback);
  EnableButton(kButton1, false);
  // Send starts disabled and follows sendEnabled from then on.
  connect(m_feedback, &CDlgFeedback::sendEnabled, this, [this](bool on) { EnableButton(kButton1, on); });
  connect(m_feedback, &CDlgFeedback::sent, this, [this] { done(skin::IDOK); });
}

// The first button sends instead of closing; the dialog ends with IDOK only through sent.
void CDlgBaseFeedback::OnOK() { m_feedback->Send(); }

bool RunFeedbackDialog(QWidget* owner) {
  // The dialog is parented to the owner's top-level window, or to nothing.
  CDlgBaseFeedback dialog(owner ? owner->window() : nullptr);
  return ShowPanelDialog(dialog) == skin::IDOK;
}
