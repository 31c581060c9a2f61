#include "agent/startup/AgentApp.h"

#include "agent/config/AgentRegistry.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/FavoriteWnd.h"
#include "agent/startup/AgentPanel.h"
#include "agent/startup/LogInWnd.h"
#include "agent/startup/MainFrame.h"
#include "agent/startup/Texts.h"
#include "agent/web/AgentWeb.h"
#include "platform/MessageBus.h"
#include "resources/HVRes.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"
#include "skin/StartupWarm.h"
#include "skin/WindowStacking.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
constexpr quint32 kCopyDataShowWindow = 1102;
constexpr quint32 kWmCommand = 0x0111;
// End-to-end tests act as the agent with these records, accepted only when the console was
// started with HV_TEST_INPUT=1: type the login window's ID and password ("id\npassword"), and
// press Escape on the open message box; start a chat as a panel would ("guid\nrunType", the
// road the waiting list and the transfer and share confirmations take).
constexpr quint32 kCopyDataTestLoginInput = 0x7E57;
constexpr quint32 kCopyDataTestEscape = 0x7E58;
constexpr quint32 kCopyDataTestStartChat = 0x7E5A;
constexpr quint32 kCopyDataTestWindowShown = 0x7E5B;
constexpr quint32 kCopyDataTestClick = 0x7E5C;
constexpr quint32 kCopyDataTestWidgetShown = 0x7E5D;
constexpr quint32 kCopyDataTestLanguageFace = 0x7E5E;
// Type into a visible edit of the console by object name ("objectName\ntext"), as the agent would.
constexpr quint32 kCopyDataTestSetText = 0x7E6A;
constexpr quint32 kCopyDataTestFavorites = 0x7E5F;
// Put "objectName\ntext" whole into a shown one-line edit of any console window (dialogs too).
constexpr quint32 kCopyDataTestSetWhole = 0x7E61;
// A running console that does not answer within this time is given up on.
constexpr int kActivateTimeoutMs = 5000;
const char kMainClass[] = "Helvora Agent by KESTRIX";
const char kPipeClass[] = "Afx:400000:0";
}  // namespace

StartSwitches ParseStartSwitches(const QString& commandLine) {
  StartSwitches s;
  s.CommandLine = commandLine;
  static const struct {
    const char* text;
    int mode;
  } kSwitches[] = {{"-APIRUN", 1}, {"-APPRUN", 2}, {"-WEBRUN", 3}, {"-DMC", 4}, {"-CRM", 5}};
  for (const auto& sw : kSwitches) {
    const QString text = QString::fromLatin1(sw.text);
    const int at = commandLine.indexOf(text, 0, Qt::CaseSensitive);
    if (at < 0) continue;
    s.RunMode = sw.mode;
    s.CommandLine = commandLine.mid(at + text.size());
    if (sw.mode == 2) s.AppRun = true;
    if (sw.mode == 3) {
      const QStringList fields = commandLine.split(QLatin1Char('/'));
      s.WebId = fields.value(1);
      s.WebPassword = fields.value(2);
    }
    break;
  }
  return s;
}

CAgentApp::CAgentApp(QApplication& app) : m_app(app) {}
CAgentApp::~CAgentApp() = default;

bool CAgentApp::ActivateRunningConsole() {
  hv::WindowHandle h = hv::FindWindow(QString(), QStringLiteral("Helvora Agent"));
  if (h) {
    const hv::BusSendResult r = hv::SendCopyData(h, 0, kCopyDataShowWindow, {}, kActivateTimeoutMs);
    if (!r.delivered) HVLOG(3, "The running console did not answer within %d ms", kActivateTimeoutMs);
    return r.delivered;
  }
  h = hv::FindWindow(QString::fromLatin1(kPipeClass), QString());
  if (!h) return false;
  QString text = Txt("IDS_MSG_AGENT_ALREADY_RUNNING");
  if (text.isEmpty()) text = QStringLiteral("LoadString ERROR");
  CMessageBox box;
  box.MessageBoxW(QStringLiteral("Helvora Agent"), text, skin::MB_ICONINFORMATION, nullptr);
  return hv::SendCopyData(h, 0, kCopyDataShowWindow, {}, kActivateTimeoutMs).delivered;
}

void CAgentApp::PrepareResources() {
  const HVRes& res = HVRes::GetInstance();
  for (int number : CMainFrame::kFirstWindowImages) res.GetImage(number);
}

bool CAgentApp::InitInstance() {
  // One console per user session: a second start asks the running one to show itself.
  m_instanceLock = std::make_unique<hv::SingleInstanceLock>(QStringLiteral("RemoteAgent"));
  if (!m_instanceLock->TryAcquire()) {
    ActivateRunningConsole();
    return false;
  }

  g_pGlobalData = new GlobalData();
  CMainControl* ctl = AfxMainControl();
  AfxRegistry()->LoadSettings(AfxWeb().Settings());
  g_pGlobalData->SupportKindMask = 7;
  skin::SetImageProvider([](int number) { return QPixmap::fromImage(HVRes::GetInstance().GetImage(number)); });
  // The helper thread started in main() fills the font database meanwhile, which FontFace()
  // needs: until the style and font are applied below, this thread does what needs no fonts.
  // The first window's images were decoded (and kept) by the helper (PrepareResources); a start
  // without it decodes them here, so the frame only converts them.
  PrepareResources();

  if (!ctl->LanguageFileExists()) {
    HVLOG(3, "Language file missing: %s", qUtf8Printable(ctl->LanguageFilePath()));
    qWarning("Helvora Agent: the language file %s is missing; the console cannot start.",
             qUtf8Printable(ctl->LanguageFilePath()));
    return false;
  }
  if (m_warm) m_warm->LanguageRead([] { return HVRes::GetInstance().GetFontName(); });

  const QStringList args = m_app.arguments().mid(1);
  const QString commandLine = args.join(QLatin1Char(' '));
  m_switches = ParseStartSwitches(commandLine);
  ctl->AppRun = m_switches.AppRun;
  if (m_switches.RunMode == 3) {
    ctl->WebRunID = m_switches.WebId;
    ctl->WebRunPassword = m_switches.WebPassword;
  }
  // Auto-login hand-over: tag text on the command line, else the value kept across an update.
  const int tagAt = commandLine.indexOf(QLatin1String("<AUTOLOGIN>"));
  if (tagAt >= 0) {
    ctl->ParseAutoLogin(commandLine.mid(tagAt));
  } else {
    QString kept;
    AfxRegistry()->ReadSettingsString(QStringLiteral("AutoLoginParam"), kept, QString());
    if (!kept.isEmpty()) {
      AfxRegistry()->WriteSettingsString(QStringLiteral("AutoLoginParam"), QString());
      ctl->ParseAutoLogin(kept);
    }
  }

  // The style sheet needs no fonts: set before the frame is built, its widgets are styled once,
  // when the frame first shows, instead of restyled.
  skin::ApplyStyleSheet(m_app);
  m_mainFrame = new CMainFrame();
  m_mainFrame->setWindowTitle(g_pGlobalData->AppName);
  // Other programs find the console on the message bus by this class and title.
  m_busWindow = std::make_unique<hv::BusWindow>(QString::fromLatin1(kMainClass), g_pGlobalData->AppName);
  static const bool testInput = qEnvironmentVariableIntValue("HV_TEST_INPUT") == 1;
  m_busWindow->SetCopyDataHandler([this](hv::WindowHandle sender, quint32 id, const QByteArray& data) -> qint32 {
    if (id == kCopyDataTestEscape && testInput) {
      // Posted: the box's own loop must not run inside the sender's wait.
      QMetaObject::invokeMethod(qApp, [] { CMessageBox::CloseOpenBox(); }, Qt::QueuedConnection);
      return 1;
    }
    if (id == kCopyDataTestLoginInput && testInput && m_mainFrame) {
      const QString text = QString::fromUtf8(data.left(1024));
      const qsizetype nl = text.indexOf(QLatin1Char('\n'));
      if (nl < 0) return 0;
      m_mainFrame->Panel()->LogInWnd()->TypeCredentials(text.left(nl), text.mid(nl + 1));
      return 1;
    }
    if (id == kCopyDataTestStartChat && testInput) {
      const QStringList fields = QString::fromUtf8(data.left(1024)).split(QLatin1Char('\n'));
      bool ok = false;
      const int runType = fields.value(1).toInt(&ok);
      if (fields.size() != 2 || !ok) return 0;
      // Posted, as a click on a panel: the start runs on the GUI thread after this answer.
      QMetaObject::invokeMethod(
          qApp, [guid = fields.value(0), runType] { AfxMainControl()->RunChatForApp(guid, runType); },
          Qt::QueuedConnection);
      return 1;
    }
    if (id == kCopyDataTestWindowShown && testInput) {
      // 1 when a window of the console with this object name is on screen ("NotifyDlgEmer").
      const QString name = QString::fromUtf8(data.left(128));
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return 1;
      return 0;
    }
    if (id == kCopyDataTestFavorites && testInput) {
      const QString line = QString::fromUtf8(data.left(4096));
      return qint32(AfxMainControl()->SendToWindow(enWndFavorite, CFavoriteWnd::kTestCommand, reinterpret_cast<uintptr_t>(&line)));
    }
    if (id == kCopyDataTestLanguageFace && testInput) {
      const QString name = QString::fromUtf8(data.left(128));
      for (QWidget* top : QApplication::topLevelWidgets()) {
        QWidget* w = top->objectName() == name ? top : top->findChild<QWidget*>(name);
        if (w) return w->font().families().value(0) == AfxMainControl()->FontFace() ? 1 : 0;
      }
      return 0;
    }
    if (id == kCopyDataTestSetText && testInput && m_mainFrame) {
      const QString text = QString::fromUtf8(data.left(8192));
      const qsizetype nl = text.indexOf(QLatin1Char('\n'));
      if (nl < 0) return 0;
      for (QWidget* w : m_mainFrame->findChildren<QWidget*>(text.left(nl))) {
        if (!w->isVisible() || !w->isEnabled()) continue;
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
          line->clear();
          // Key by key, through the edit's own limits: a refused key is dropped, as typing goes.
          for (const QChar c : text.mid(nl + 1)) line->insert(QString(c));
          return 1;
        }
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
          plain->setPlainText(text.mid(nl + 1));
          return 1;
        }
      }
      return 0;
    }
    if (id == kCopyDataTestSetWhole && testInput) {
      const QString text = QString::fromUtf8(data.left(4096));
      const qsizetype nl = text.indexOf(QLatin1Char('\n'));
      if (nl < 0) return 0;
      for (QWidget* top : QApplication::topLevelWidgets())
        for (QLineEdit* e : top->findChildren<QLineEdit*>(text.left(nl)))
          if (e->isVisible()) {
            e->setText(text.mid(nl + 1));
            return 1;
          }
      return 0;
    }
    if ((id == kCopyDataTestClick || id == kCopyDataTestWidgetShown) && testInput && m_mainFrame) {
      // A control of the main window with this object name on screen ("SideTab2"); a click is
      // posted, as the agent's own would come from the event loop.
      QString name = QString::fromUtf8(data.left(128));
      // "HistoryList#2": row 2 of the list of that name is chosen, as Enter on it would.
      const qsizetype hash = name.indexOf(QLatin1Char('#'));
      const int row = hash > 0 ? name.mid(hash + 1).toInt() : -1;
      if (hash > 0) name.truncate(hash);
      for (QWidget* w : m_mainFrame->findChildren<QWidget*>(name)) {
        if (!w->isVisible()) continue;
        if (id == kCopyDataTestWidgetShown) return 1;
        if (row >= 0) {
          auto* view = qobject_cast<QAbstractItemView*>(w);
          if (!view) view = w->findChild<QAbstractItemView*>();
          if (!view || !view->model() || row >= view->model()->rowCount()) continue;
          const QModelIndex index = view->model()->index(row, 0);
          view->setCurrentIndex(index);
          QMetaObject::invokeMethod(view, [view, index] { emit view->activated(index); }, Qt::QueuedConnection);
          return 1;
        }
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button || !button->isEnabled()) continue;
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        return 1;
      }
      return 0;
    }
    // Everything else is the main window's: the viewer and chat programs and a second start.
    if (!m_mainFrame) return 0;
    return m_mainFrame->OnCopyData(sender, id, data);
  });
  // Other programs may ask the main window to show, close or run a tray command. Nothing that
  // carries a pointer is accepted from outside the process.
  m_busWindow->SetMessageHandler([](hv::WindowHandle, quint32 msg, quint64 wParam, qint64) -> qint32 {
    CMainControl* c = AfxMainControl();
    switch (msg) {
      case hv::WM_CLOSE:
        return c->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
      case hv::WM_SHOW_MAIN:
        return c->PostToWindow(enWndMainFrame, hv::WM_SHOW_MAIN, wParam == 1 ? 1 : 0);
      case hv::WM_FAVORITE_FORWARD:
        // The chat program asks for the short messages (1) or the favorite addresses (else).
        hv::favorites::StartChatRequest(wParam == 1);
        return 1;
      case kWmCommand:
        if (wParam < CMainFrame::kTrayLogin || wParam > CMainFrame::kTrayNotUse) break;
        return c->PostToWindow(enWndMainFrame, kWmCommand, uintptr_t(wParam));
      default:
        break;
    }
    HVLOG(3, "Message bus: message %u from outside ignored", unsigned(msg));
    return 0;
  });
  if (!m_busWindow->Open()) HVLOG(3, "The message bus could not be opened; a second start cannot find this console");
  // The report and help windows this console starts stay above its main window (on X11).
  skin::PublishNativeWindowId(m_mainFrame, m_busWindow.get());
  ctl->SetMainBusWindow(m_busWindow->Handle());
  // The font of every window. FontFace() needs the font database: wait for the helper thread's
  // fill rather than start a second one. The frame's widgets, made meanwhile, are handed the font
  // (ApplyFont); they load it when the frame first shows (WM_POSTCREATE_INIT).
  if (m_warm) m_warm->WaitForFontDatabase();
  skin::ApplyFont(m_app, ctl->FontFace());
  ctl->PostToWindow(enWndMainFrame, hv::WM_POSTCREATE_INIT);
  return true;
}

int CAgentApp::ExitInstance() {
  m_busWindow.reset();
  delete m_mainFrame;
  m_mainFrame = nullptr;
  delete g_pGlobalData;
  g_pGlobalData = nullptr;
  DestroyMainControl();
  m_instanceLock.reset();
  return 0;
}
