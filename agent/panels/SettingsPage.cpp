/*
 * Registers the settings page as page 1 of the standby panel, together with the feedback handler,
 * and builds that page: a title, two checkable tab buttons and a stack holding the default tab and
 * the device tab. Page messages drive both tabs: activation hides the device button when the
 * service offers neither remote nor mobile support and then loads both tabs, deactivation stores
 * the device values and then saves, and a focus request goes to the current tab's button. Each
 * entry point calls Create() before touching m_tabs, m_base or m_device, which stay null until
 * Initialize has set them.
 */
#include "agent/panels/SettingsPage.h"

#include "agent/log/DeveloperLog.h"
#include "agent/panels/DlgFeedback.h"
#include "agent/panels/SettingsTabs.h"
#include "agent/panels/StandbyPanel.h"
#include "agent/panels/StandbyWnd.h"
#include "agent/web/AgentWeb.h"
#include "platform/WindowMessages.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

void RegisterAccountPanels() {
  // The factory is keyed by page index 1; the panel builds the page through it when it needs one.
  CStandbyPanel::SetPageFactory(1, [](QWidget* parent) -> CPanelPage* { return new CRemoteSetting(parent); });
  CStandbyWnd::SetFeedbackHandler(&RunFeedbackDialog);
}

CRemoteSetting::CRemoteSetting(QWidget* parent) : CPanelPage(parent) {
  setObjectName(QStringLiteral("RemoteSettingPage"));
}

void CRemoteSetting::Initialize() {
  setAccessibleName(Text("IDS_SUPPORT_SETTING"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 16, 20, 12);
  v->setSpacing(10);
  auto* title = new QLabel(Text("IDS_SUPPORT_SETTING"), this);
  title->setObjectName(QStringLiteral("PageTitle"));
  title->setProperty("role", QStringLiteral("heading"));
  title->setAccessibleName(title->text());
  v->addWidget(title);

  auto* tabRow = new QHBoxLayout;
  tabRow->setSpacing(4);
  const char* keys[2] = {"IDS_DEFAULT", "IDS_DEVICE_CONTROL"};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QPushButton(Text(keys[i]), this);
    b->setObjectName(i == 0 ? QStringLiteral("SettingTabDefault") : QStringLiteral("SettingTabDevice"));
    b->setProperty("role", QStringLiteral("text"));
    b->setCheckable(true);
    b->setAccessibleName(b->text());
    // Each button captures its own index, so button 0 selects the default tab and button 1 the
    // device tab, in the stack's order.
    connect(b, &QPushButton::clicked, this, [this, i] { ChooseTab(i); });
    tabRow->addWidget(b);
    m_tabs[i] = b;
  }
  tabRow->addStretch(1);
  v->addLayout(tabRow);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #bec3c7;"));
  v->addWidget(line);

  auto* stack = new QStackedWidget(this);
  stack->setObjectName(QStringLiteral("SettingTabs"));
  m_base = new CRemoteSettingTabBase(stack);
  m_device = new CRemoteSettingTabDevice(stack);
  stack->addWidget(m_base);
  stack->addWidget(m_device);
  v->addWidget(stack, 1);
  // Ends on the default tab so the checked button and the stack's current page agree from the
  // start.
  ChooseTab(0);
}

CRemoteSettingTabBase* CRemoteSetting::BaseTab() {
  Create();
  return m_base;
}

CRemoteSettingTabDevice* CRemoteSetting::DeviceTab() {
  Create();
  return m_device;
}

QPushButton* CRemoteSetting::TabButton(int index) {
  Create();
  // Any index other than 0 or 1 gives null instead of reading past the two-entry array.
  return index == 0 || index == 1 ? m_tabs[index] : nullptr;
}

void CRemoteSetting::ChooseTab(int index) {
  Create();
  // Out-of-range indexes change nothing, which keeps m_tab at 0 or 1 for the focus handler's array
  // lookup.
  if (index != 0 && index != 1) return;
  m_tab = index;
  for (int i = 0; i < 2; ++i) m_tabs[i]->setChecked(i == index);
  // The stack is found through m_base's parent; if that parent is not a QStackedWidget, only the
  // buttons change.
  if (auto* stack = qobject_cast<QStackedWidget*>(m_base->parentWidget())) stack->setCurrentIndex(index);
}

intptr_t CRemoteSetting::PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case hv::WM_PAGE_ACTIVATED: {
      Create();
      const int types = AfxWeb().Values().supportTypes;
      // Either support bit is enough: a login offering only mobile support still shows the device
      // tab.
      const bool device = (types & (AgentWeb::SupportRemote | AgentWeb::SupportMobile)) != 0;
      m_tabs[1]->setVisible(device);
      // When the device button is hidden the page is moved to the default tab so it is not left
      // showing a tab that has no button.
      if (!device) ChooseTab(0);
      // Both tabs load even when the device tab is hidden, so the values Store writes later are
      // the current ones.
      m_base->Load();
      m_device->Load();
      return 1;
    }
    case hv::WM_PAGE_DEACTIVATING:
      Create();
      // The device values go into the settings object first, so that the default tab's save
      // writes them too.
      m_device->Store();
      m_base->Save();
      return 1;
    case hv::WM_PAGE_TAKE_FOCUS:
      Create();
      m_tabs[m_tab]->setFocus(Qt::OtherFocusReason);
      return 1;
    default:
      return CPanelPage::PageMessage(msg, wParam, lParam);
  }
}
