// The main window's side of the notices: the notification pop-up that shows the customer,
// transfer and share requests the control object queues (WM_NOTIFY_*), the agent's answers that
// go back to it, the waiting-list switch, the restore an accepted request asks for, and the tray's
// count of notices that wait for an answer.
#include "agent/startup/MainFrame.h"

#include "agent/config/AgentRegistry.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/startup/Texts.h"
#include "skin/NotifyPopup.h"

#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QSystemTrayIcon>

namespace {

constexpr uintptr_t kScRestore = 0xF120;
constexpr uintptr_t kScMask = 0xFFF0;  // the low four bits of a system command are the system's

QString Lookup(const QString& key) { return Txt(key.toUtf8().constData()); }

// "%d waiting" in the agent's language.
QString WaitingText(int count) {
  return CNotifyTexts::FromKeys(Lookup).waiting.replace(QStringLiteral("%d"), QString::number(count));
}

}  // namespace

bool CMainFrame::IsNotifyMessage(unsigned msg) {
  switch (msg) {
    case hv::WM_NOTIFY_SUPPORT_REQUEST:
    case hv::WM_NOTIFY_TRANSFER:
    case hv::WM_NOTIFY_SHARE:
    case hv::WM_NOTIFY_REMOVE:
    case hv::WM_NOTIFY_REMOVE_ALL:
    case hv::WM_NOTIFY_CLICK:
    case hv::WM_NOTIFY_CLOSED:
    case hv::WM_SHOW_WAITLIST:
    case hv::WM_SYSCOMMAND:
      return true;
    default:
      return false;
  }
}

CNotifyPopup* CMainFrame::Popup() const { return m_popup.data(); }

intptr_t CMainFrame::HandleNotifyMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  CMainControl* ctl = AfxMainControl();
  WireNotify();
  switch (msg) {
    case hv::WM_NOTIFY_SUPPORT_REQUEST: {
      // The record lives for this send only; the notice copies what it shows.
      const auto* record = reinterpret_cast<const CustomerRecord*>(lParam);
      if (!record) return 0;
      ShowNotice(MakeCustomerNotice(int(wParam), record->CustomerName(), Lookup).release());
      return 1;
    }
    case hv::WM_NOTIFY_TRANSFER:
    case hv::WM_NOTIFY_SHARE: {
      const auto* info = reinterpret_cast<const SessionTransferInfo*>(lParam);
      if (!info) return 0;
      const bool transfer = msg == hv::WM_NOTIFY_TRANSFER;
      ShowNotice((transfer ? MakeTransferNotice : MakeShareNotice)(int(wParam), info->STType, info->RequesterID,
                                                                   info->RequesterName, Lookup)
                     .release());
      return 1;
    }
    case hv::WM_NOTIFY_REMOVE:
      if (m_popup) m_popup->DeleteItem(int(wParam));
      return 1;
    case hv::WM_NOTIFY_CLICK: {
      // Only ever from the pop-up of this process (the bus takes nothing with a pointer).
      const auto* record = reinterpret_cast<const CNotifyData*>(wParam);
      if (!record) return 0;
      const int number = record->number;  // the record may be gone once the answer ran
      ctl->NotifyPopUpClick(number, int(lParam));
      if (m_popup) m_popup->DeleteItem(number);
      return 1;
    }
    case hv::WM_NOTIFY_CLOSED:
      // The active-state look follows the window's real activation; refresh it.
      update();
      if (lParam != 0) return 1;
      // The emptied pop-up has hidden itself and is kept for the next notice: building it again
      // (its rows, styles and layout) was most of the time from a request's arrival to its
      // window on screen.
      if (reinterpret_cast<CNotifyPopup*>(wParam) == m_popup.data() && m_popup)
        HVLOG(0, "CMainFrame : notification pop-up closed");
      ctl->RemoveAllNotify();
      return 1;
    case hv::WM_NOTIFY_REMOVE_ALL:
      if (m_popup) DestroyPopup();
      ctl->RemoveAllNotify();
      return 1;
    case hv::WM_SHOW_WAITLIST:
      RunCommand(kTabLast);
      // The waiting window selects its real-time tab; while it does not exist, nothing answers.
      if (!ctl->SendToWindow(enWndWait, hv::WM_SHOW_WAITLIST))
        HVLOG(0, "CMainFrame::OnShowWaitList : no waiting window");
      return 1;
    case hv::WM_SYSCOMMAND:
      if ((wParam & kScMask) == kScRestore) {
        HVLOG(0, "CMainFrame::OnSysCommand SC_RESTORE");
        ShowMain(true, true);
        showNormal();
      }
      return 1;
    default:
      return 0;
  }
}

void CMainFrame::WireNotify() {
  if (m_notifyWired) return;
  m_notifyWired = true;
  CMainControl* ctl = AfxMainControl();
  ctl->MainWindowMinimized = [this] { return isMinimized(); };
  CNotifyPopup::SetTexts(CNotifyTexts::FromKeys(Lookup));
  // Ctrl+Shift+N anywhere in the console: the waiting notices come back with the keyboard.
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
  shortcut->setContext(Qt::ApplicationShortcut);
  connect(shortcut, &QShortcut::activated, this, &CMainFrame::ShowWaitingNotices);
  if (m_tray) {
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger && m_popup && m_popup->WaitingCount() > 0) ShowWaitingNotices();
    });
  }
  if (m_trayMenu) {
    // Runs after the menu was rebuilt for this opening: the entry goes on top while notices wait.
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
      if (!m_popup || m_popup->WaitingCount() == 0) return;
      const QList<QAction*> actions = m_trayMenu->actions();
      auto* entry = new QAction(WaitingText(m_popup->WaitingCount()), m_trayMenu);
      connect(entry, &QAction::triggered, this, &CMainFrame::ShowWaitingNotices);
      m_trayMenu->insertAction(actions.value(0), entry);
      m_trayMenu->insertSeparator(actions.value(0));
    });
  }
}

CNotifyPopup* CMainFrame::EnsurePopup() {
  if (m_popup) return m_popup;
  HVLOG(0, "CMainFrame : notification pop-up created");
  m_popup = new CNotifyPopup(this);
  connect(m_popup, &CNotifyPopup::clicked, this, [this](CNotifyData* record, int button) {
    HandleMessage(hv::WM_NOTIFY_CLICK, reinterpret_cast<uintptr_t>(record), button);
  });
  connect(m_popup, &CNotifyPopup::closed, this, [this](CNotifyPopup* popup) {
    HandleMessage(hv::WM_NOTIFY_CLOSED, reinterpret_cast<uintptr_t>(popup), 0);
  });
  connect(m_popup, &CNotifyPopup::waitingCountChanged, this, &CMainFrame::OnWaitingCount);
  return m_popup;
}

void CMainFrame::DestroyPopup() {
  CNotifyPopup* popup = m_popup.data();
  m_popup.clear();
  if (!popup) return;
  HVLOG(0, "CMainFrame : notification pop-up closed");
  popup->disconnect(this);
  popup->hide();
  // It may be inside its own click or close signal: deleted once that has returned.
  popup->deleteLater();
  OnWaitingCount(0);
}

void CMainFrame::ShowNotice(CNotifyData* data) {
  HVLOG(0, "CMainFrame : notice %d shown (kind %d)", data->number, data->kind);
  CNotifyPopup* popup = EnsurePopup();
  const bool appearing = !popup->isVisible();
  // The sound setting is read at each appearance, so a change applies from the next one.
  if (appearing) popup->SetNotifySound(AfxRegistry()->m_bNotifySound != 0);
  popup->Show(data, 1);
  // Asks the taskbar for attention once per appearance; the pop-up itself never takes the
  // keyboard.
  if (appearing) QApplication::alert(this, 2000);
}

void CMainFrame::OnWaitingCount(int count) {
  if (!m_tray) return;
  QString tip = g_pGlobalData->AppName;
  if (count > 0) tip += QStringLiteral(" - ") + WaitingText(count);
  m_tray->setToolTip(tip);
}

void CMainFrame::ShowWaitingNotices() {
  if (!m_popup) return;
  HVLOG(0, "CMainFrame : waiting notices shown (%d)", m_popup->WaitingCount());
  m_popup->ShowWaiting();
  m_popup->Activate();
}
