/*
 * Builds the default settings tab and moves its values between the widgets and the agent registry.
 * Load reads the option flags from a little-endian word inside m_hvOptions, derives from the
 * login's config function whether recording is forced, free or unavailable, picks the folder to
 * show and sets the two time lists; Save writes the flags, the times and the agent's folder back,
 * tells the main frame whether auto-logout is on and writes the settings. Every checkbox toggle
 * and list change saves at once, except while m_loading is set during Load. Browse gets a folder
 * from a chooser that tests may replace, checks it and then saves.
 */
#include "agent/config/AgentRegistry.h"
#include "agent/config/ProgramSetup.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/SettingsTabs.h"
#include "agent/panels/SettingsValues.h"
#include "agent/web/AgentWeb.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "skin/Controls.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <QtEndian>

namespace st = hv::settings;

namespace {

QString Text(const char* key) { return CPanelPage::Text(key); }

// A function-local static, so one chooser set through SetFolderChooser serves every tab; while it
// is empty Browse falls back to the desktop folder dialog.
CRemoteSettingTabBase::FolderChooser& Chooser() {
  static CRemoteSettingTabBase::FolderChooser chooser;
  return chooser;
}

// The flags word is read and written in little-endian order at kFlagsOffset whatever the host's
// byte order; SetFlags touches only those four bytes and leaves the rest of the block as it was.
uint32_t Flags(const PcOptionsBlock& b) { return qFromLittleEndian<uint32_t>(b.bytes.data() + st::kFlagsOffset); }
void SetFlags(PcOptionsBlock& b, uint32_t v) { qToLittleEndian<uint32_t>(v, b.bytes.data() + st::kFlagsOffset); }

QLabel* Section(const char* key, QWidget* parent) {
  auto* l = new QLabel(Text(key), parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setAccessibleName(l->text());
  return l;
}

QFrame* Separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #e1e6ec;"));
  return line;
}

// Entry 0 is "not used" and entry i+1 is kMinuteChoices[i], the layout MinutesToEntry and
// EntryToMinutes rely on.
void FillMinutes(CSkinCombo* list) {
  list->AddString(Text("IDS_NOT_USE"));
  for (int m : st::kMinuteChoices) list->AddString(QString::asprintf("%d %s", m, qUtf8Printable(Text("IDS_MINUTE"))));
}

// A folder the agent may record into: an existing folder this user can write, not a link.
bool IsWritableFolder(const QString& path) {
  const QFileInfo info(path);
  // A link is refused even when the folder it points at exists and can be written.
  return info.isDir() && info.isWritable() && !info.isSymLink();
}

}  // namespace

void CRemoteSettingTabBase::SetFolderChooser(FolderChooser chooser) { Chooser() = std::move(chooser); }

CRemoteSettingTabBase::CRemoteSettingTabBase(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RemoteSettingTabBase"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 8, 0, 0);
  v->setSpacing(8);
  v->addWidget(Section("IDS_DEFAULT_OPTION", this));
  // Every box keeps its control id as the "controlId" property and saves on each toggle.
  auto check = [this](int id, const char* key, const char* name) {
    auto* c = new QCheckBox(Text(key), this);
    c->setObjectName(QString::fromLatin1(name));
    c->setAccessibleName(c->text());
    c->setProperty("controlId", id);
    // setChecked in Load also emits toggled; without the m_loading test each box would save a
    // half-loaded state.
    connect(c, &QCheckBox::toggled, this, [this] { if (!m_loading) Save(); });
    return c;
  };
  m_wallpaper = check(kWallpaper, "IDS_MSG_REMOVE_WALLPAPER", "SettingWallpaper");
  m_moveLines = check(kMoveLines, "IDS_MSG_DISPLAY_WINDOWMOVE_LINE", "SettingMoveLines");
  v->addWidget(m_wallpaper);
  v->addWidget(m_moveLines);
  v->addWidget(Separator(this));

  v->addWidget(Section("IDS_RECORDING_OPTION", this));
  m_autoRecord = check(kAutoRecord, "IDS_MSG_AUTO_START_RECORDING", "SettingAutoRecord");
  v->addWidget(m_autoRecord);
  auto* folderLabel = new QLabel(Text("IDS_SAVE_RECORD_FILE_THAT_LOCATION"), this);
  v->addWidget(folderLabel);
  m_folder = new CSkinEdit(kFolder, this);
  m_folder->setObjectName(QStringLiteral("SettingFolder"));
  // Read-only, so the folder changes only through Browse, which checks it first.
  m_folder->setReadOnly(true);
  m_folder->setAccessibleName(folderLabel->text());
  m_folder->SetButton(QIcon::fromTheme(QStringLiteral("folder-open")), QStringLiteral("…"), Text("IDS_BROWSE"));
  folderLabel->setBuddy(m_folder);
  connect(m_folder, &CSkinEdit::command, this, [this] { Browse(); });
  v->addWidget(m_folder);
  v->addWidget(Separator(this));

  v->addWidget(Section("IDS_SECURITY_OPTION", this));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  auto list = [this](int id, const char* name) {
    auto* c = new CSkinCombo(id, this);
    c->setObjectName(QString::fromLatin1(name));
    FillMinutes(c);
    c->setMinimumWidth(145);
    // Same guard as the boxes: SetCurSel calls in Load must not trigger a save.
    connect(c, &CSkinCombo::selectionChanged, this, [this] { if (!m_loading) Save(); });
    return c;
  };
  m_lock = list(kLockTime, "SettingLockTime");
  m_autoClose = list(kAutoClose, "SettingAutoClose");
  auto* lockLabel = new QLabel(Text("IDS_LOCK_VIEWER_IF_SUPPORT_NOT_IN_USE"), this);
  auto* closeLabel = new QLabel(Text("IDS_AUTO_LOGOUT_IF_SUPPORT_NOT_IN_USE"), this);
  lockLabel->setWordWrap(true);
  closeLabel->setWordWrap(true);
  lockLabel->setBuddy(m_lock);
  closeLabel->setBuddy(m_autoClose);
  m_lock->setAccessibleName(lockLabel->text());
  m_autoClose->setAccessibleName(closeLabel->text());
  grid->addWidget(lockLabel, 0, 0);
  grid->addWidget(m_lock, 0, 1);
  grid->addWidget(closeLabel, 1, 0);
  grid->addWidget(m_autoClose, 1, 1);
  grid->setColumnStretch(0, 1);
  v->addLayout(grid);
  v->addStretch(1);
}

void CRemoteSettingTabBase::Load() {
  m_loading = true;
  CAgentRegistry* reg = AfxRegistry();
  const LoginValues& login = AfxWeb().Values();
  const uint32_t flags = Flags(reg->m_hvOptions);
  m_wallpaper->setChecked((flags & st::kRemoveWallpaper) != 0);
  m_moveLines->setChecked((flags & st::kMoveLines) != 0);

  const st::RecordingRow row = st::RecordingRowFor(login.configFunction);
  m_networkFolder = row.networkFolder;
  // Checked when the service forces recording, or when the agent may choose and the stored bit is
  // set; when recording is not offered both are false, so the box is unchecked and disabled.
  m_autoRecord->setChecked(row.autoForced || (row.autoEnabled && (flags & st::kAutoRecord) != 0));
  m_autoRecord->setEnabled(row.autoEnabled);
  m_folder->setEnabled(row.folderEnabled);

  QString folder;
  // The service's network path is shown without touching m_strCamFolder, so the agent's own folder
  // survives for a later login without it.
  if (m_networkFolder) {
    folder = login.networkRecordPath;
  } else {
    // An empty folder gets the default under the document path; a failed create is only logged,
    // and the path is still kept and shown.
    if (reg->m_strCamFolder.isEmpty()) {
      reg->m_strCamFolder = st::DefaultRecordFolder(hv::config::InitDocPath(*reg));
      QString why;
      if (!hv::paths::MakePrivateDir(reg->m_strCamFolder, &why))
        HVLOG(3, "CRemoteSettingTabBase : cannot create %s: %s", qUtf8Printable(reg->m_strCamFolder), qUtf8Printable(why));
    }
    folder = reg->m_strCamFolder;
  }
  m_folder->setText(folder);
  m_folder->setToolTip(folder);

  // A stored time the list does not offer is shown, and kept, as "not used".
  m_lock->SetCurSel(st::MinutesToEntry(reg->m_nLockTime));
  m_autoClose->SetCurSel(st::MinutesToEntry(reg->m_nAutoCloseTime));
  // The registry times are rewritten from the lists, so after Load they hold a listed value even
  // if no save follows.
  reg->m_nLockTime = st::EntryToMinutes(m_lock->GetCurSel());
  reg->m_nAutoCloseTime = st::EntryToMinutes(m_autoClose->GetCurSel());
  m_loading = false;
}

void CRemoteSettingTabBase::Save() {
  CAgentRegistry* reg = AfxRegistry();
  uint32_t flags = Flags(reg->m_hvOptions);
  // Sets or clears a single bit and leaves every other bit of the word as it was.
  auto put = [&flags](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
  put(st::kRemoveWallpaper, m_wallpaper->isChecked());
  put(st::kMoveLines, m_moveLines->isChecked());
  // A box the service decides (disabled) does not speak for the agent: the stored choice stays.
  if (m_autoRecord->isEnabled()) put(st::kAutoRecord, m_autoRecord->isChecked());
  SetFlags(reg->m_hvOptions, flags);
  reg->m_nLockTime = st::EntryToMinutes(m_lock->GetCurSel());
  reg->m_nAutoCloseTime = st::EntryToMinutes(m_autoClose->GetCurSel());
  // The service's network path is only shown here; the agent's own folder is never replaced by it.
  if (!m_networkFolder && !m_folder->text().isEmpty()) reg->m_strCamFolder = m_folder->text();
  // Sent on every save: 1 when an auto-close time is chosen, 0 for "not used".
  AfxMainControl()->SendToWindow(enWndMainFrame, hv::WM_AUTO_LOGOUT, reg->m_nAutoCloseTime != 0 ? 1 : 0);
  // A failed write is only logged; the registry object keeps the new values.
  if (!reg->SaveSettings(AfxWeb().Settings())) HVLOG(3, "CRemoteSettingTabBase : the settings could not be written");
}

void CRemoteSettingTabBase::Browse() {
  // A disabled field, used for the network folder or when recording is not offered, ignores the
  // browse button.
  if (!m_folder->isEnabled()) return;
  const QString start = m_folder->text();
  const QString chosen = Chooser() ? Chooser()(this, start)
                                   : QFileDialog::getExistingDirectory(this, Text("IDS_SAVE_RECORD_FILE_THAT_LOCATION"), start);
  // An empty answer means the chooser was cancelled, and nothing changes.
  if (chosen.isEmpty()) return;
  // A refused folder leaves the registry and the field unchanged and shows a message box instead.
  if (!IsWritableFolder(chosen)) {
    HVLOG(3, "CRemoteSettingTabBase : the folder %s cannot be written", qUtf8Printable(chosen));
    AfxMainControl()->PostMessageBox(Text("IDS_MSG_NOT_RECORDING"), 64);
    return;
  }
  CAgentRegistry* reg = AfxRegistry();
  reg->m_strCamFolder = chosen;
  // The folder is written under "CamFolder" at once and then again with the rest through Save.
  reg->WriteSettingsString(QStringLiteral("CamFolder"), chosen);
  m_folder->setText(chosen);
  m_folder->setToolTip(chosen);
  Save();
}
