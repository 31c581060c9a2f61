// The main window's notice pages (WM_NOTICE_DIALOG, WM_URGENT_NOTICE_DIALOG and the closing
// answer 7068), the running-sessions dialog (7039) and the about window (7086).
#include "agent/startup/MainFrame.h"

#include "agent/config/AgentRegistry.h"
#include "agent/config/ProgramSetup.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/startup/AgentPanel.h"
#include "agent/startup/DlgNotify.h"
#include "agent/startup/NoticePage.h"
#include "agent/startup/RunningSessionsDlg.h"
#include "agent/startup/Texts.h"
#include "skin/AboutWnd.h"

#include <QGuiApplication>
#include <QScreen>

#include <memory>

// This must list the same messages as the switch in HandleNoticeMessage; a message listed here but
// missing there answers 0.
bool CMainFrame::IsNoticeMessage(unsigned msg) {
  switch (msg) {
    case hv::WM_NOTICE_DIALOG:
    case hv::WM_URGENT_NOTICE_DIALOG:
    case hv::WM_NOTICE_STOP_SHOWING:
    case hv::WM_SHOW_SESSION_DIALOG:
    case hv::WM_SHOW_ABOUT:
      return true;
    default:
      return false;
  }
}

// The result is 1 for a handled message and 0 otherwise; wParam is not used by any of these
// messages.
intptr_t CMainFrame::HandleNoticeMessage(unsigned msg, uintptr_t, intptr_t lParam) {
  switch (msg) {
    case hv::WM_NOTICE_DIALOG:
    case hv::WM_URGENT_NOTICE_DIALOG: {
      // The request is a heap record that this window takes over.
      std::unique_ptr<NoticeRequest> req(reinterpret_cast<NoticeRequest*>(lParam));
      // The unique_ptr is built before this test, so a non-null record is freed on every path out
      // of this case.
      if (!req) return 0;
      // A page that ShowNoticePage refuses (stop flag, version, bad address) still answers 1,
      // because the message itself was handled.
      ShowNoticePage(req->Address, msg == hv::WM_URGENT_NOTICE_DIALOG);
      return 1;
    }
    case hv::WM_NOTICE_STOP_SHOWING:
      // lParam is the mode that NoticeWindow's closed connection sends; 1 selects the urgent slot,
      // and any other value selects the normal one.
      NoticeClosed(lParam == 1);
      return 1;
    case hv::WM_SHOW_SESSION_DIALOG:
      ShowRunningSessions();
      return 1;
    case hv::WM_SHOW_ABOUT:
      ShowAbout();
      return 1;
    default:
      return 0;
  }
}

CDlgNotify* CMainFrame::NoticeWindow(bool urgent) {
  // Slot 0 holds the normal window and slot 1 the urgent one. The QPointer reads null again once
  // its window is deleted, so the next page builds a new one.
  QPointer<CDlgNotify>& wnd = m_noticeWnd[urgent ? 1 : 0];
  if (!wnd) {
    // Made at the first page of its kind: a console that never gets a notice never builds one.
    wnd = new CDlgNotify(urgent ? CDlgNotify::kUrgent : CDlgNotify::kNormal, this);
    // The close goes back through the control object as WM_NOTICE_STOP_SHOWING, so it reaches
    // NoticeClosed by the same message path as any other sender.
    connect(wnd, &CDlgNotify::closed, this, [](int mode) {
      AfxMainControl()->SendToWindow(enWndMainFrame, hv::WM_NOTICE_STOP_SHOWING, 0, mode);
    });
  }
  return wnd;
}

bool CMainFrame::ShowNoticePage(const QString& address, bool urgent) {
  CMainControl* ctl = AfxMainControl();
  HVLOG(0, "==>CMainFrame::ShowNoticePage(%s) : %s", urgent ? "urgent" : "normal", qUtf8Printable(address));
  NoticeSettings store(*AfxRegistry());
  // DecideNotice may also write to the settings: a new address is stored and its stop flag cleared
  // before any further check.
  const NoticeDecision d = DecideNotice(address, urgent, store, hv::config::LoadVersion(), ctl->Language);
  if (!d.show) {
    HVLOG(0, "<==CMainFrame::ShowNoticePage : not shown, %s", qUtf8Printable(d.reason));
    return false;
  }
  const QUrl url(d.url);
  // A text with no scheme, such as a bare file name, is refused here before any window is built.
  if (!url.isValid() || url.scheme().isEmpty()) {
    HVLOG(3, "<==CMainFrame::ShowNoticePage : not an address: %s", qUtf8Printable(d.url));
    return false;
  }
  CDlgNotify* wnd = NoticeWindow(urgent);
  wnd->SetTitle(Txt(urgent ? "IDS_URGENT_NOTICE" : "IDS_NOTICE"));
  const QRect main = frameGeometry();
  // The screen under the main window's centre is used, else the window's own. With neither, an
  // empty work area makes PlaceNotice only centre the page.
  QScreen* screen = QGuiApplication::screenAt(main.center());
  if (!screen) screen = this->screen();
  const QRect work = screen ? screen->availableGeometry() : QRect();
  wnd->ShowPage(url, notice::PlaceNotice(main, d.size, work));
  HVLOG(0, "<==CMainFrame::ShowNoticePage : %dx%d", d.size.width(), d.size.height());
  return true;
}

void CMainFrame::NoticeClosed(bool urgent) {
  CDlgNotify* wnd = m_noticeWnd[urgent ? 1 : 0];
  // The stop flag is written only when the agent ticked the box; otherwise it stays as
  // DecideNotice left it.
  if (!wnd || !wnd->DoNotShowAgain()) return;
  NoticeSettings store(*AfxRegistry());
  if (!store.SetStopFlag(urgent, true)) HVLOG(3, "CMainFrame : the notice's stop flag could not be written");
}

void CMainFrame::ShowRunningSessions() {
  AfxMainControl()->CloseOpenDialogs();
  // The dialog's parent is the agent panel when one exists, else the main window.
  CRunningSessionsDlg dlg(m_sessions.get(), m_panel ? static_cast<QWidget*>(m_panel) : this);
  dlg.Show();
}

void CMainFrame::ShowAbout() {
  // Each call builds a new about window from the current texts; an open one is closed and deleted
  // first.
  if (m_aboutWnd) {
    m_aboutWnd->close();
    delete m_aboutWnd.data();
  }
  CAboutWnd::Texts texts;
  texts.title = Txt("IDS_PRODUCT_INFO2");
  texts.product = g_pGlobalData->AppName;
  // Every "%s" in the version text is replaced with the loaded version.
  texts.version = Txt("IDS_VERSION_INFO").replace(QStringLiteral("%s"), hv::config::LoadVersion());
  texts.license = Txt("IDS_LICENSE");
  texts.close = Txt("IDS_CLOSE");
  m_aboutWnd = new CAboutWnd(texts, this);
  connect(m_aboutWnd, &CAboutWnd::licenseRequested, this, [] { AfxMainControl()->OpenLicenseText(); });
  // The window is centred on the main frame using its fixed size constants, not its laid-out size.
  m_aboutWnd->move(frameGeometry().center() - QPoint(CAboutWnd::kWidth / 2, CAboutWnd::kHeight / 2));
  m_aboutWnd->show();
}

// This is null before the first ShowAbout, and again once the window has been deleted.
CAboutWnd* CMainFrame::AboutWindow() const { return m_aboutWnd; }
