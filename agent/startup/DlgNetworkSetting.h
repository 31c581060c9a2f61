#pragma once

#include "agent/startup/NetworkSettings.h"
#include "skin/BaseDialog.h"

#include <QWidget>

class CPanelQuery;
class CSkinEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The content of the network settings dialog: the authentication server (address, port,
// HTTPS) and the proxy (none, manual with address, port, user and password, or automatic from
// the platform's proxy configuration, with a search that shows what it finds).
class CDlgSettingNet : public QWidget {
  Q_OBJECT
 public:
  // readOnly: signed in; every control shows its value and none can be changed.
  CDlgSettingNet(const netset::Form& form, bool readOnly, QWidget* parent = nullptr);
  netset::Form Values() const;
  void SetProxyFound(const ServerRecord& proxy);
  void SetSearching(bool searching);
  void UpdateEnabled();

 signals:
  void searchRequested();

 private:
  bool m_readOnly;
  QLineEdit* m_authAddress;
  QLineEdit* m_authPort;
  QCheckBox* m_https;
  QCheckBox* m_useProxy;
  QRadioButton* m_manual;
  QRadioButton* m_automatic;
  CSkinEdit* m_proxyAddress;
  QLineEdit* m_proxyPort;
  QLineEdit* m_proxyUser;
  QLineEdit* m_proxyPassword;
  QLabel* m_status;
  bool m_searching = false;
};

// The frame: "IDS_NETWORK_SETTING" with OK and Cancel. OK checks every value and stores them in
// the web client's settings (they reach the settings tree with its next save); signed in, OK
// stores nothing. The proxy search and the automatic discovery at OK run on a worker.
class CDlgBaseSettingNet : public CBaseDialog {
  Q_OBJECT
 public:
  // settings: the web client's values; signedIn: show only. discoveryUrl: the address the
  // platform's proxy configuration is asked for.
  CDlgBaseSettingNet(WebSettings& settings, bool signedIn, const QString& discoveryUrl, QWidget* parent);
  CDlgSettingNet* Page() const { return m_page; }
  // The text of a refused value (tests read it without a box).
  static QString ProblemText(netset::Problem problem);

 protected:
  void OnOK() override;
  void OnCancel() override;

 private:
  void Search();
  void ShowMessage(const QString& text, int style);

  WebSettings& m_settings;
  bool m_signedIn;
  QString m_discoveryUrl;
  CDlgSettingNet* m_page;
  CPanelQuery* m_query;
  bool m_busy = false;
};
