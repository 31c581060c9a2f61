/*
 * Shows the account's other connections in a list under an explanation and ends with an Outcome
 * and a BackToLogin answer for the caller. When forced closing is allowed, the first button posts
 * the session token to the close URL on a CPanelQuery worker; the dialog stays open, its buttons
 * and Escape disabled or ignored, until the answer arrives. A non-empty answer means the other
 * connections were closed.
 */
#include "agent/startup/DlgAccountInUse.h"

#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelQuery.h"
#include "agent/startup/Texts.h"
#include "agent/web/AgentWeb.h"
#include "common/FormBody.h"
#include "skin/ListPanel.h"
#include "skin/Skin.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kContentWidth = 432;
}  // namespace

CDlgUserOverlap::CDlgUserOverlap(const account::InUseList& list, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DlgUserOverlap"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 10);
  v->setSpacing(12);
  auto* explain = new QLabel(Txt("IDS_MSG_CURRENT_CONNECTED_USER_LIST"), this);
  explain->setObjectName(QStringLiteral("UserOverlapMessage"));
  explain->setWordWrap(true);
  explain->setFixedWidth(kContentWidth);
  v->addWidget(explain);
  m_list = new CListPanel(this);
  m_list->setObjectName(QStringLiteral("UserOverlapList"));
  m_list->setAccessibleName(Txt("IDS_MSG_CURRENT_CONNECTED_USER_LIST"));
  // The columns keep their widths unless a language's heading needs more room to be read whole.
  const auto width = [this](const QString& heading, int least) {
    // A heading 170 pixels wide gets a 198-pixel column (170 + 28) instead of the least width of
    // 150.
    return qMax(least, fontMetrics().horizontalAdvance(heading) + 28);
  };
  m_list->SetColumns({{Txt("IDS_USER_NAME"), width(Txt("IDS_USER_NAME"), 150)},
                      {Txt("IDS_PC_NAME"), width(Txt("IDS_PC_NAME"), 110)},
                      {Txt("IDS_IP"), width(Txt("IDS_IP"), 130)}});
  m_list->SetEmptyText(Txt("IDS_MSG_NO_CONNECTION_DETAILS"));
  // Rows appear in the parsed order; an empty list leaves the empty text showing.
  for (const account::InUseEntry& e : list.rows) m_list->InsertItem(-1, {e.userName, e.pcName, e.localAddress});
  m_list->setMinimumHeight(120);
  v->addWidget(m_list, 1);
  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("UserOverlapStatus"));
  m_status->setProperty("role", QStringLiteral("subtle"));
  v->addWidget(m_status);
  setFixedWidth(kContentWidth);
  setMinimumHeight(195);
}

void CDlgUserOverlap::SetStatus(const QString& text) { m_status->setText(text); }

CDlgBaseUserOverlap::CDlgBaseUserOverlap(const account::InUseList& list, bool forcedKill, const QString& killUrl,
                                         const QString& encurid, QWidget* parent)
    : CBaseDialog(parent), m_forcedKill(forcedKill), m_killUrl(killUrl), m_encurid(encurid) {
  setObjectName(QStringLiteral("DlgBaseUserOverlap"));
  SetTitle(QString());
  setAccessibleName(Txt("IDS_MSG_CURRENT_CONNECTED_USER_LIST"));
  if (forcedKill)
    SetButtonText(Txt("IDS_CONNECTION_CLOSE"), Txt("IDS_OK2"));
  else
    SetButtonText(Txt("IDS_OK2"));
  m_page = new CDlgUserOverlap(list);
  SetContent(m_page);
  // A malformed list is still shown with the rows that could be read; only the log records it.
  if (list.malformed) HVLOG(3, "CDlgUserOverlap : the in-use list is malformed; %d rows shown", int(list.rows.size()));
  m_query = new CPanelQuery(this);
  connect(m_query, &CPanelQuery::answered, this, [this](quint64, const QVariant& r) {
    m_posting = false;
    // Any non-empty text from the close page counts as success; the dialog ends with the Outcome
    // itself as its code, 2 or 3.
    const bool ok = !r.toString().isEmpty();
    HVLOG(0, "<== CDlgUserOverlap::ForcedClose : %s", ok ? "closed" : "no answer");
    m_outcome = ok ? Killed : KillFailed;
    done(m_outcome);
  });
}

void CDlgBaseUserOverlap::OnButton(int command) {
  // While the close is posting every button is ignored, so a second post can never start.
  if (m_posting) return;
  if (command == kButton1 && m_forcedKill) {
    if (m_killUrl.isEmpty()) {
      HVLOG(3, "CDlgUserOverlap::ForcedClose : no URL_KILLAGENT");
      m_outcome = KillFailed;
      // Without a close URL the dialog ends at once with KillFailed, though its code stays 0.
      done(0);
      return;
    }
    HVLOG(0, "==> CDlgUserOverlap::ForcedClose %s", qUtf8Printable(m_killUrl));
    m_posting = true;
    EnableButton(kButton1, false);
    EnableButton(kButton2, false);
    m_page->SetStatus(Txt("IDS_MSG_CONNECT_PREPARING1"));
    const QString url = m_killUrl;
    const QString body = hv::FormBody().Add("encurid", m_encurid).Text();
    // The URL and body are copied into the task so the worker reads no member of the dialog.
    m_query->Run([url, body] { return QVariant(AfxWeb().CallPageEx(url, body)); }, -1);
    return;
  }
  // Here the first button is a plain close (Closed, not back to login) and the second returns to
  // the login window.
  m_backToLogin = command == kButton2;
  done(0);
}

void CDlgBaseUserOverlap::OnCancel() {
  // Escape is ignored during the post as well, so the answer handler always finds the dialog open.
  if (m_posting) return;
  m_backToLogin = m_forcedKill;  // Escape answers as the closing button would
  done(0);
}
