/*
 * Edits the authentication server and proxy settings through a form whose fields are filled from,
 * and read back into, a netset::Form. The outer dialog loads the form from WebSettings, validates
 * it at OK, stores it and closes. With the automatic proxy choice it first asks the platform for
 * the proxy on a CPanelQuery worker. A proxy search from the address field's button runs through
 * the same worker. While either is running, a busy flag blocks OK and Cancel and the form disables
 * itself. Signed in, the form is read-only and OK stores nothing.
 */
#include "agent/startup/DlgNetworkSetting.h"

#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelQuery.h"
#include "agent/startup/Texts.h"
#include "agent/web/HttpClient.h"
#include "common/TextFormat.h"
#include "skin/Controls.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kContentWidth = 432;

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("role", QStringLiteral("section"));
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

QLabel* Description(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  // Ten pixels narrower than the content so the wrapped text stays inside the column.
  l->setFixedWidth(kContentWidth - 10);
  l->setProperty("role", QStringLiteral("subtle"));
  return l;
}

template <typename Edit>
Edit* MakeEdit(Edit* e, const char* name, const char* labelKey) {
  // The object name is what OnOK looks up when validation names a control, so it must match the
  // control names netset::Validate reports.
  e->setObjectName(QString::fromLatin1(name));
  e->setAccessibleName(Txt(labelKey));
  return e;
}

// Ports are typed as digits only; the range is checked at OK.
void DigitsOnly(QLineEdit* e) {
  // Up to six digits or none, so "70000" or an empty port can be typed and is refused only by
  // Validate.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), e));
}
}  // namespace

CDlgSettingNet::CDlgSettingNet(const netset::Form& f, bool readOnly, QWidget* parent)
    : QWidget(parent), m_readOnly(readOnly) {
  setObjectName(QStringLiteral("DlgSettingNet"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);

  v->addWidget(Heading(Txt("IDS_AUTH_SERVER"), this));
  v->addWidget(Description(Txt("IDS_MSG_SSL_SETTING_DESC"), this));
  auto* auth = new QGridLayout;
  auth->setHorizontalSpacing(12);
  auth->setColumnMinimumWidth(0, 120);
  m_authAddress = MakeEdit(new QLineEdit(f.authAddress, this), "NetAuthAddress", "IDS_AUTH_ADDR");
  m_authPort = MakeEdit(new QLineEdit(f.authPort, this), "NetAuthPort", "IDS_AUTH_PORT");
  DigitsOnly(m_authPort);
  m_authPort->setMaximumWidth(110);
  auto* addrLabel = new QLabel(Txt("IDS_AUTH_ADDR"), this);
  addrLabel->setBuddy(m_authAddress);
  auto* portLabel = new QLabel(Txt("IDS_AUTH_PORT"), this);
  portLabel->setBuddy(m_authPort);
  auth->addWidget(addrLabel, 0, 0);
  auth->addWidget(m_authAddress, 0, 1);
  auth->addWidget(portLabel, 1, 0);
  auth->addWidget(m_authPort, 1, 1, Qt::AlignLeft);
  v->addLayout(auth);
  m_https = new QCheckBox(Txt("IDS_USE_SSL"), this);
  m_https->setObjectName(QStringLiteral("NetHttps"));
  m_https->setAccessibleName(Txt("IDS_USE_SSL"));
  m_https->setChecked(f.https);
  v->addWidget(m_https);
  // Switching HTTPS replaces the port with that mode's default, dropping any port typed before.
  connect(m_https, &QCheckBox::toggled, this, [this](bool on) { m_authPort->setText(netset::DefaultPort(on)); });

  v->addSpacing(8);
  v->addWidget(Heading(Txt("IDS_PROXY_SERVER1"), this));
  v->addWidget(Description(Txt("IDS_MSG_PROXY_SERVER_DESC"), this));
  m_useProxy = new QCheckBox(Txt("IDS_CONNECT_PROXY"), this);
  m_useProxy->setObjectName(QStringLiteral("NetUseProxy"));
  m_useProxy->setAccessibleName(Txt("IDS_CONNECT_PROXY"));
  m_useProxy->setChecked(f.useProxy);
  v->addWidget(m_useProxy);
  auto* choices = new QHBoxLayout;
  m_manual = new QRadioButton(Txt("IDS_MANUAL_SETTING"), this);
  m_manual->setObjectName(QStringLiteral("NetProxyManual"));
  m_manual->setAccessibleName(Txt("IDS_MANUAL_SETTING"));
  m_manual->setMinimumWidth(135);
  m_automatic = new QRadioButton(Txt("IDS_AUTO_SETTING"), this);
  m_automatic->setObjectName(QStringLiteral("NetProxyAuto"));
  m_automatic->setAccessibleName(Txt("IDS_AUTO_SETTING"));
  auto* group = new QButtonGroup(this);
  group->addButton(m_manual);
  group->addButton(m_automatic);
  // Manual wins when the form has both choices set; with neither set, no button starts checked.
  m_manual->setChecked(f.manual);
  m_automatic->setChecked(!f.manual && f.automatic);
  choices->addSpacing(24);
  choices->addWidget(m_manual);
  choices->addWidget(m_automatic);
  choices->addStretch(1);
  v->addLayout(choices);

  auto* proxy = new QGridLayout;
  proxy->setHorizontalSpacing(12);
  proxy->setColumnMinimumWidth(0, 120);
  m_proxyAddress = MakeEdit(new CSkinEdit(3005, this), "NetProxyAddress", "IDS_PROXY_ADDR");
  m_proxyAddress->setText(f.proxyAddress);
  m_proxyAddress->SetButton(skin::Icon(2085), Txt("IDS_PROXY_SEARCH"), Txt("IDS_PROXY_SEARCH"));
  if (m_proxyAddress->Button()) m_proxyAddress->Button()->setObjectName(QStringLiteral("NetProxySearch"));
  // The field's button raises searchRequested, which the outer dialog connects to Search.
  connect(m_proxyAddress, &CSkinEdit::command, this, [this](int) { emit searchRequested(); });
  m_proxyPort = MakeEdit(new QLineEdit(f.proxyPort, this), "NetProxyPort", "IDS_PROXY_PORT");
  DigitsOnly(m_proxyPort);
  m_proxyPort->setMaximumWidth(110);
  m_proxyUser = MakeEdit(new QLineEdit(f.proxyUser, this), "NetProxyUser", "IDS_USER_ID3");
  m_proxyPassword = MakeEdit(new QLineEdit(f.proxyPassword, this), "NetProxyPassword", "IDS_PASSWORD3");
  m_proxyPassword->setEchoMode(QLineEdit::Password);
  const char* keys[4] = {"IDS_PROXY_ADDR", "IDS_PROXY_PORT", "IDS_USER_ID3", "IDS_PASSWORD3"};
  QLineEdit* edits[4] = {m_proxyAddress, m_proxyPort, m_proxyUser, m_proxyPassword};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(Txt(keys[i]), this);
    label->setBuddy(edits[i]);
    proxy->addWidget(label, i, 0);
    // Labels and edits pair by index; the narrow port field (index 1) is left-aligned rather than
    // stretched.
    proxy->addWidget(edits[i], i, 1, i == 1 ? Qt::AlignLeft : Qt::Alignment());
  }
  v->addLayout(proxy);
  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("NetStatus"));
  m_status->setProperty("role", QStringLiteral("subtle"));
  v->addWidget(m_status);
  v->addStretch(1);
  setFixedWidth(kContentWidth);

  connect(m_useProxy, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(m_manual, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(m_automatic, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  // Run once so the initial enabled state follows the loaded form and the read-only flag.
  UpdateEnabled();
  m_authAddress->setFocus();
}

void CDlgSettingNet::UpdateEnabled() {
  // Read-only or a running search disables everything, the proxy controls included.
  const bool live = !m_readOnly && !m_searching;
  m_authAddress->setEnabled(live);
  m_authPort->setEnabled(live);
  m_https->setEnabled(live);
  m_useProxy->setEnabled(live);
  const bool proxy = live && m_useProxy->isChecked();
  m_manual->setEnabled(proxy);
  m_automatic->setEnabled(proxy);
  // The automatic choice takes the proxy from the platform: its fields only show what it found.
  const bool fields = proxy && !m_automatic->isChecked();
  for (QLineEdit* e : {static_cast<QLineEdit*>(m_proxyAddress), m_proxyPort, m_proxyUser, m_proxyPassword})
    e->setEnabled(fields);
  // The search fills the manual fields with what the platform names (automatic asks it itself).
  if (m_proxyAddress->Button()) m_proxyAddress->Button()->setEnabled(fields);
}

netset::Form CDlgSettingNet::Values() const {
  netset::Form f;
  // Values are taken as typed; ranges and lengths are checked by Validate, not here.
  f.authAddress = m_authAddress->text();
  f.authPort = m_authPort->text();
  f.https = m_https->isChecked();
  f.useProxy = m_useProxy->isChecked();
  f.manual = m_manual->isChecked();
  f.automatic = m_automatic->isChecked();
  f.proxyAddress = m_proxyAddress->text();
  f.proxyPort = m_proxyPort->text();
  f.proxyUser = m_proxyUser->text();
  f.proxyPassword = m_proxyPassword->text();
  return f;
}

void CDlgSettingNet::SetProxyFound(const ServerRecord& p) {
  m_proxyAddress->setText(p.Host());
  // The found port is written as text, so it passes through the same validation as a typed one at
  // OK.
  m_proxyPort->setText(QString::number(p.port));
  m_proxyUser->setText(p.User());
  m_proxyPassword->setText(p.Password());
  // A found host turns the proxy on; an empty one leaves the checkbox as it was.
  if (!p.Host().isEmpty()) m_useProxy->setChecked(true);
}

void CDlgSettingNet::SetSearching(bool searching) {
  m_searching = searching;
  m_status->setText(searching ? Txt("IDS_MSG_PROXY_INFO_CONFIRMING") : QString());
  UpdateEnabled();
}

CDlgBaseSettingNet::CDlgBaseSettingNet(WebSettings& settings, bool signedIn, const QString& discoveryUrl,
                                       QWidget* parent)
    : CBaseDialog(parent), m_settings(settings), m_signedIn(signedIn), m_discoveryUrl(discoveryUrl) {
  setObjectName(QStringLiteral("DlgBaseSettingNet"));
  SetTitle(Txt("IDS_NETWORK_SETTING"));
  SetButtonText(Txt("IDS_OK2"), Txt("IDS_CANCEL"));
  // Signed in, the port of 0 is only shown as its default: the live record stays as it is.
  WebSettings shown = settings;
  const netset::Form form = netset::Load(signedIn ? shown : settings);
  // Signed in, the page is built read-only; OnOK then closes without storing.
  m_page = new CDlgSettingNet(form, signedIn);
  SetContent(m_page);
  m_query = new CPanelQuery(this);
  connect(m_page, &CDlgSettingNet::searchRequested, this, &CDlgBaseSettingNet::Search);
}

QString CDlgBaseSettingNet::ProblemText(netset::Problem problem) {
  using netset::Problem;
  switch (problem) {
    case Problem::AuthAddressTooLong:
    case Problem::ProxyAddressTooLong:
      // Both address problems share the address limit; the limit is put into the message text.
      return hv::FormatText(Txt("IDS_MSG_TEXT_TOO_LONG"), {QString::number(netset::kMaxAddress)});
    case Problem::ProxyUserTooLong:
      return hv::FormatText(Txt("IDS_MSG_TEXT_TOO_LONG"), {QString::number(netset::kMaxUser)});
    case Problem::ProxyPasswordTooLong:
      return hv::FormatText(Txt("IDS_MSG_TEXT_TOO_LONG"), {QString::number(netset::kMaxPassword)});
    case Problem::AuthAddressSpaces:
    case Problem::ProxyAddressSpaces:
      return Txt("IDS_MSG_ADDRESS_NO_SPACES");
    case Problem::AuthPortRange:
    case Problem::ProxyPortRange:
      return Txt("IDS_MSG_PORT_RANGE");
    case Problem::ProxyAddressMissing:
      return Txt("IDS_MSG_PROXY_ADDRESS_REQUIRED");
    case Problem::None:
      break;
  }
  // None, or any problem not listed, gives an empty text.
  return QString();
}

void CDlgBaseSettingNet::ShowMessage(const QString& text, int style) {
  HVLOG(0, "CDlgSettingNet::MessageBox(style %d) : %s", style, qUtf8Printable(text));
  CMessageBox box;
  // Every message is logged before it is shown with the given style.
  box.MessageBoxW(Txt("IDS_NETWORK_SETTING"), text, style, this);
}

void CDlgBaseSettingNet::Search() {
  // Signed in there is no search, and a second search cannot start while one runs.
  if (m_busy || m_signedIn) return;
  m_busy = true;
  m_page->SetSearching(true);
  EnableButton(kButton1, false);
  HVLOG(0, "==> CDlgSettingNet::SearchProxy %s", qUtf8Printable(m_discoveryUrl));
  const QString url = m_discoveryUrl;
  // Search and OnOK share m_query with different answer handlers; dropping the old one keeps only
  // this search's handler running.
  disconnect(m_query, &CPanelQuery::answered, this, nullptr);
  connect(m_query, &CPanelQuery::answered, this, [this](quint64, const QVariant& r) {
    m_busy = false;
    m_page->SetSearching(false);
    EnableButton(kButton1, true);
    const QByteArray bytes = r.toByteArray();
    ServerRecord found;
    // The record crosses from the worker as bytes; empty bytes mean the platform named no proxy.
    if (!bytes.isEmpty() && found.FromBytes(bytes)) {
      HVLOG(0, "<== CDlgSettingNet::SearchProxy : %s:%d", qUtf8Printable(found.Host()), int(found.port));
      m_page->SetProxyFound(found);
    } else {
      HVLOG(0, "<== CDlgSettingNet::SearchProxy : none");
      ShowMessage(Txt("IDS_MSG_PROXY_NOT_FOUND"), 64);
    }
  });
  m_query->Run([url] {
    ServerRecord rec;
    // Runs on the worker; only the URL is captured, never the dialog.
    return QVariant(HttpClient::FindSystemProxy(url, rec) ? rec.ToBytes() : QByteArray());
  }, -1);
}

void CDlgBaseSettingNet::OnOK() {
  if (m_busy) return;
  if (m_signedIn) {
    // Signed in the values are only shown: the live connection keeps what it was made with.
    HVLOG(0, "CDlgSettingNet : signed in, nothing stored");
    CBaseDialog::OnOK();
    return;
  }
  const netset::Form form = m_page->Values();
  // On refusal the message is shown and focus goes to the named control, skipped when that control
  // is disabled, such as a proxy field under the automatic choice.
  const netset::Check check = netset::Validate(form);
  if (!check.ok()) {
    HVLOG(1, "CDlgSettingNet : refused (%d) at %s", int(check.problem), check.control);
    ShowMessage(ProblemText(check.problem), 48);
    if (auto* e = m_page->findChild<QWidget*>(QString::fromLatin1(check.control))) {
      if (e->isEnabled()) e->setFocus();
    }
    return;
  }
  // The form is written into the caller's WebSettings before any discovery, so a failed discovery
  // leaves the entered values in place.
  netset::Store(form, m_settings);
  HVLOG(0, "CDlgSettingNet : stored %s:%d https %d, proxy type %d %s:%d", qUtf8Printable(m_settings.authServer.Host()),
        int(m_settings.authServer.port), m_settings.commType, m_settings.proxyType,
        qUtf8Printable(m_settings.proxy.Host()), int(m_settings.proxy.port));
  // Without the automatic flag the dialog closes at once after storing.
  if (!(m_settings.proxyType & netset::kProxyAuto)) {
    CBaseDialog::OnOK();
    return;
  }
  // Automatic: find the proxy now, so the first post already knows it; a failed discovery keeps
  // the record as entered.
  m_busy = true;
  m_page->SetSearching(true);
  EnableButton(kButton1, false);
  // Both buttons are disabled; OK and Cancel are also refused through m_busy until the answer
  // arrives.
  EnableButton(kButton2, false);
  const QString url = m_discoveryUrl;
  disconnect(m_query, &CPanelQuery::answered, this, nullptr);
  connect(m_query, &CPanelQuery::answered, this, [this](quint64, const QVariant& r) {
    m_busy = false;
    ServerRecord found;
    // A record read from the answer replaces the stored proxy; the dialog closes in either case.
    if (found.FromBytes(r.toByteArray())) {
      m_settings.proxy = found;
      HVLOG(0, "CDlgSettingNet : discovered %s:%d", qUtf8Printable(found.Host()), int(found.port));
    }
    CBaseDialog::OnOK();
  });
  m_query->Run([url] {
    ServerRecord rec;
    return QVariant(HttpClient::FindSystemProxy(url, rec) ? rec.ToBytes() : QByteArray());
  }, -1);
}

void CDlgBaseSettingNet::OnCancel() {
  // Cancel is ignored while a search or discovery runs, so its answer handler always finds the
  // dialog open.
  if (m_busy) return;
  CBaseDialog::OnCancel();
}
