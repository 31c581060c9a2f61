/*
 * Builds the device-control tab: a PC section with network and control radio groups, a
 * colour-depth list and a quality group, and a mobile section with one depth list each for Wi-Fi
 * and the mobile network. Load shows each section only for the support type the login offers,
 * reads the PC viewer options and both mobile option sets into the controls and cuts the depth
 * lists down to what the screen can show. Store writes the controls back into the registry's
 * option blocks without writing the settings. Every radio click or list change first re-runs
 * UpdateQuality, which enables or disables the quality choices, and then calls Store unless Load
 * is running.
 */
#include "agent/config/AgentRegistry.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/SettingsTabs.h"
#include "agent/panels/SettingsValues.h"
#include "agent/web/AgentWeb.h"
#include "skin/Controls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace st = hv::settings;

namespace {

QString Text(const char* key) { return CPanelPage::Text(key); }

// -1 means no test override; any value of 0 or more replaces the primary screen's depth.
int& ScreenDepthOverride() {
  static int depth = -1;
  return depth;
}

// The key order must match the entry indexes in SettingsValues: PcDepthEntry returns 0 to 3, one
// per key here.
constexpr const char* kPcDepthKeys[] = {"IDS_4COLOR", "IDS_256COLOR", "IDS_HIGH_COLOR", "IDS_TRUE_COLOR"};
// MobileDepthEntry returns 0 to 4, so five keys; entry 4 is the fallback for depths it does not
// list.
constexpr const char* kMobileDepthKeys[] = {"IDS_4COLOR", "IDS_16COLOR", "IDS_64COLOR", "IDS_256COLOR", "IDS_HIGH_COLOR"};

QLabel* Section(const char* key, QWidget* parent) {
  auto* l = new QLabel(Text(key), parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setAccessibleName(l->text());
  return l;
}

}  // namespace

void CRemoteSettingTabDevice::SetScreenDepthForTesting(int depth) { ScreenDepthOverride() = depth; }

int CRemoteSettingTabDevice::ScreenDepth() {
  if (ScreenDepthOverride() >= 0) return ScreenDepthOverride();
  const QScreen* s = QGuiApplication::primaryScreen();
  // With no primary screen the depth is 0, which the list counts and LimitDepth treat as no limit.
  return s ? s->depth() : 0;
}

CRemoteSettingTabDevice::CRemoteSettingTabDevice(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RemoteSettingTabDevice"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 8, 0, 0);
  v->setSpacing(8);

  m_pcSection = new QWidget(this);
  m_pcSection->setObjectName(QStringLiteral("SettingPcSection"));
  auto* pc = new QGridLayout(m_pcSection);
  pc->setContentsMargins(0, 0, 0, 0);
  pc->setHorizontalSpacing(12);
  pc->setVerticalSpacing(10);
  pc->addWidget(Section("IDS_PC_CONTROL", m_pcSection), 0, 0, 1, 2);
  // Each button's group id is its control id, so checkedId names the choice directly and Choice
  // can find a button by that id.
  auto group = [this](std::initializer_list<std::pair<int, const char*>> choices, const char* rowKey, QGridLayout* grid,
                      int row, QWidget* owner) {
    auto* g = new QButtonGroup(this);
    auto* label = new QLabel(Text(rowKey), owner);
    auto* line = new QHBoxLayout;
    line->setSpacing(16);
    for (const auto& [id, key] : choices) {
      auto* b = new QRadioButton(Text(key), owner);
      b->setObjectName(QStringLiteral("SettingChoice%1").arg(id));
      b->setAccessibleName(label->text() + QStringLiteral(": ") + b->text());
      g->addButton(b, id);
      line->addWidget(b);
    }
    line->addStretch(1);
    grid->addWidget(label, row, 0);
    grid->addLayout(line, row, 1);
    // idClicked comes only from user clicks, not from setChecked, yet the m_loading test still
    // keeps any load-time emission from storing.
    connect(g, &QButtonGroup::idClicked, this, [this] {
      UpdateQuality();
      if (!m_loading) Store();
    });
    return g;
  };
  m_network = group({{kGeneral, "IDS_GENERAL"}, {kHighSpeedNet, "IDS_HIGH_SPEED"}}, "IDS_NETWORK2", pc, 1, m_pcSection);
  m_control = group({{kHighSpeedCtl, "IDS_HIGH_SPEED"}, {kGraphic, "IDS_GRAPHIC"}}, "IDS_CONTORL_MODE", pc, 2, m_pcSection);
  auto* depthLabel = new QLabel(Text("IDS_SCREEN_COLOR2"), m_pcSection);
  m_pcDepth = new CSkinCombo(kPcDepth, m_pcSection);
  m_pcDepth->setObjectName(QStringLiteral("SettingPcDepth"));
  m_pcDepth->setAccessibleName(depthLabel->text());
  m_pcDepth->setMinimumWidth(145);
  depthLabel->setBuddy(m_pcDepth);
  pc->addWidget(depthLabel, 3, 0);
  pc->addWidget(m_pcDepth, 3, 1, Qt::AlignLeft);
  m_quality = group({{kLow, "IDS_LOW"}, {kMiddle, "IDS_MIDDLE"}, {kHigh, "IDS_HIGH"}}, "IDS_TRUE_COLOR_QUALITY", pc, 4,
                    m_pcSection);
  auto* note = new QLabel(Text("IDS_MSG_AVAILABLE_IN_TRUE_COLOR_HIGHER"), m_pcSection);
  note->setProperty("role", QStringLiteral("subtle"));
  note->setWordWrap(true);
  pc->addWidget(note, 5, 1);
  pc->setColumnStretch(1, 1);
  v->addWidget(m_pcSection);

  m_mobileSection = new QWidget(this);
  m_mobileSection->setObjectName(QStringLiteral("SettingMobileSection"));
  auto* mobile = new QGridLayout(m_mobileSection);
  mobile->setContentsMargins(0, 12, 0, 0);
  mobile->setHorizontalSpacing(12);
  mobile->setVerticalSpacing(10);
  mobile->addWidget(Section("IDS_MOBILE_CONTROL", m_mobileSection), 0, 0, 1, 2);
  auto list = [&](int id, const char* key, const char* name, int row) {
    auto* label = new QLabel(Text(key), m_mobileSection);
    auto* c = new CSkinCombo(id, m_mobileSection);
    c->setObjectName(QString::fromLatin1(name));
    c->setAccessibleName(label->text());
    c->setMinimumWidth(145);
    label->setBuddy(c);
    mobile->addWidget(label, row, 0);
    mobile->addWidget(c, row, 1, Qt::AlignLeft);
    return c;
  };
  m_wifi = list(kWifi, "IDS_WIFI_MODE", "SettingWifiDepth", 1);
  m_mobileNet = list(kMobileNet, "IDS_3G_4G_MODE", "SettingMobileNetDepth", 2);
  mobile->setColumnStretch(1, 1);
  v->addWidget(m_mobileSection);
  // Both sections' choices start at the same x, whichever labels are longer in this language.
  int labelWidth = 0;
  // Row 0 is skipped because it holds the section heading spanning both columns, which would
  // otherwise widen the label column.
  for (QGridLayout* grid : {pc, mobile})
    for (int row = 1; row < grid->rowCount(); ++row)
      if (QLayoutItem* item = grid->itemAtPosition(row, 0); item && item->widget())
        labelWidth = qMax(labelWidth, item->widget()->sizeHint().width());
  pc->setColumnMinimumWidth(0, labelWidth);
  mobile->setColumnMinimumWidth(0, labelWidth);
  v->addStretch(1);

  // The lists take the same path as the radio groups: quality is updated first, then the change is
  // stored unless loading.
  for (CSkinCombo* c : {m_pcDepth, m_wifi, m_mobileNet})
    connect(c, &CSkinCombo::selectionChanged, this, [this] {
      UpdateQuality();
      if (!m_loading) Store();
    });
}

// The control ids are distinct across the three groups, so at most one group answers; an unknown
// id gives null.
QRadioButton* CRemoteSettingTabDevice::Choice(int controlId) const {
  for (QButtonGroup* g : {m_network, m_control, m_quality})
    if (auto* b = g->button(controlId)) return qobject_cast<QRadioButton*>(b);
  return nullptr;
}

// The list is cleared and refilled with the first count keys, so a shorter list keeps each
// remaining entry at its full-list index.
void CRemoteSettingTabDevice::FillDepthList(CSkinCombo* list, const char* const* keys, int count) {
  list->ResetContent();
  for (int i = 0; i < count; ++i) list->AddString(Text(keys[i]));
}

void CRemoteSettingTabDevice::Load() {
  m_loading = true;
  const int types = AfxWeb().Values().supportTypes;
  m_pcSection->setVisible((types & AgentWeb::SupportRemote) != 0);
  m_mobileSection->setVisible((types & AgentWeb::SupportMobile) != 0);

  CAgentRegistry* reg = AfxRegistry();
  const ViewerOptions pc = reg->m_hvOptions.Options();
  // Only the letter IsHighSpeedNetwork accepts checks "high speed"; any other stored letter shows
  // as general.
  m_network->button(st::IsHighSpeedNetwork(char(pc.Byte(ViewerOptions::kTransferMode))) ? kHighSpeedNet : kGeneral)
      ->setChecked(true);
  m_control->button(st::IsHighSpeedControl(char(pc.Byte(ViewerOptions::kControlMode))) ? kHighSpeedCtl : kGraphic)
      ->setChecked(true);

  // The lists offer only the depths this screen can show; the entries keep the full list's
  // order, so an index means the same depth with or without the cut.
  const int screen = ScreenDepth();
  FillDepthList(m_pcDepth, kPcDepthKeys, st::PcEntryCount(screen));
  // Example: screen 16 gives 3 entries; stored 24 is limited to 16, PcDepthEntry(16) is 2, and
  // qMin(2, 2) selects entry 2.
  const int pcDepth = st::LimitDepth(pc.Byte(ViewerOptions::kColorDepth), screen);
  // qMin covers a depth that maps past the cut list: stored 4 on an 8-bit screen falls to entry 3,
  // and with only 2 entries qMin picks entry 1.
  m_pcDepth->SetCurSel(qMin(st::PcDepthEntry(pcDepth), m_pcDepth->count() - 1));
  // QualityChoice returns 0 to 2 and the ids kLow, kMiddle and kHigh are consecutive, so the sum
  // is always a button of the group.
  m_quality->button(kLow + st::QualityChoice(pc.Byte(ViewerOptions::kQuality)))->setChecked(true);

  const int mobileCount = st::MobileEntryCount(screen);
  CSkinCombo* lists[2] = {m_wifi, m_mobileNet};
  for (int mode = 0; mode < 2; ++mode) {
    FillDepthList(lists[mode], kMobileDepthKeys, mobileCount);
    const int depth = st::LimitDepth(reg->m_hvOptionsMobile.Options(mode).Byte(ViewerOptions::kColorDepth), screen);
    // A depth that MobileDepthEntry does not find gives entry 4, which qMin pulls back to the last
    // entry of a shorter list.
    lists[mode]->SetCurSel(qMin(st::MobileDepthEntry(depth), mobileCount - 1));
  }
  // Called once after loading, since the quality buttons' state depends on both the network choice
  // and the selected depth.
  UpdateQuality();
  m_loading = false;
}

void CRemoteSettingTabDevice::UpdateQuality() {
  // The depth passed is that of the selected entry, so with nothing selected it is
  // PcDepthOfEntry's fallback of 24.
  const bool on = st::QualityEnabled(m_network->checkedId() == kHighSpeedNet, st::PcDepthOfEntry(m_pcDepth->GetCurSel()));
  for (QAbstractButton* b : m_quality->buttons()) b->setEnabled(on);
}

void CRemoteSettingTabDevice::Store() {
  if (m_pcDepth->count() == 0) return;  // never loaded: nothing chosen to keep
  CAgentRegistry* reg = AfxRegistry();
  ViewerOptions pc = reg->m_hvOptions.Options();
  const int depth = st::PcDepthOfEntry(m_pcDepth->GetCurSel());
  pc.SetByte(ViewerOptions::kControlMode, uint8_t(st::ControlLetter(m_control->checkedId() == kHighSpeedCtl)));
  // The transfer letter depends on the depth as well: with general network, 24 and any other depth
  // give different letters.
  pc.SetByte(ViewerOptions::kTransferMode, uint8_t(st::TransferLetter(m_network->checkedId() == kHighSpeedNet, depth)));
  pc.SetByte(ViewerOptions::kColorDepth, uint8_t(depth));
  pc.SetByte(ViewerOptions::kQuality - 1, 0);
  // With no quality button checked, checkedId is -1 and the negative choice falls to
  // QualityOfChoice's default of 50.
  pc.SetByte(ViewerOptions::kQuality, uint8_t(st::QualityOfChoice(m_quality->checkedId() - kLow)));
  // Only the registry object changes here; the default tab's next Save writes it out.
  reg->m_hvOptions.SetOptions(pc);
  CSkinCombo* lists[2] = {m_wifi, m_mobileNet};
  for (int mode = 0; mode < 2; ++mode) {
    // Each mobile set keeps all its bytes except the colour depth.
    ViewerOptions m = reg->m_hvOptionsMobile.Options(mode);
    m.SetByte(ViewerOptions::kColorDepth, uint8_t(st::MobileDepthOfEntry(lists[mode]->GetCurSel())));
    reg->m_hvOptionsMobile.SetOptions(mode, m);
  }
}
