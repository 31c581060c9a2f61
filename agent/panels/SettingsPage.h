#pragma once

#include "agent/panels/PanelPage.h"

class CRemoteSettingTabBase;
class CRemoteSettingTabDevice;
class QPushButton;

// Page 1 of the standby panel: how future supports run. Two tabs, the default options and the
// device control; there is no apply step, every change is kept at once.
class CRemoteSetting : public CPanelPage {
  Q_OBJECT
 public:
  static constexpr int kDefaultTab = 3009, kDeviceTab = 3010;

  explicit CRemoteSetting(QWidget* parent = nullptr);

  intptr_t PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  void ChooseTab(int index);
  int CurrentTab() const { return m_tab; }

  CRemoteSettingTabBase* BaseTab();
  CRemoteSettingTabDevice* DeviceTab();
  QPushButton* TabButton(int index);

 protected:
  void Initialize() override;

 private:
  CRemoteSettingTabBase* m_base = nullptr;
  CRemoteSettingTabDevice* m_device = nullptr;
  QPushButton* m_tabs[2] = {};
  int m_tab = 0;
};

// The account parts of the standby panel: the settings page and the feedback dialog.
void RegisterAccountPanels();
