/*
 * Builds and runs the profile editor: five text fields, a round picture preview and Apply and
 * Cancel buttons, filled from and saved to the account service on worker threads. Three
 * CPanelQuery objects keep the flows apart. m_load fills the fields once the editor has opened,
 * m_name only refreshes the agent bar's name when the display-name message comes, and m_save sends
 * the edits and the chosen picture. The standby panel calls Opening to reset the fields and then
 * Opened to start the load. A successful Apply, or Cancel, posts the close message back to that
 * panel.
 */
#include "agent/panels/ProfileEditor.h"

#include "agent/control/GlobalData.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelQuery.h"
#include "platform/WindowMessages.h"
#include "skin/Controls.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using hv::profile::Profile;
using hv::profile::ProfileAnswer;

namespace {

// One chooser is shared by every editor; while it is empty, ChooseImage falls back to a file
// dialog.
CEditInfoWnd::ImageChooser& Chooser() {
  static CEditInfoWnd::ImageChooser chooser;
  return chooser;
}

struct EditInfo {
  int id;
  const char* labelKey;
  const char* objectName;
};
// The row order is both the layout order and the index into m_edits: Apply, OnLoaded and Edit rely
// on 0..4 being family name, given name, display name, e-mail and telephone.
constexpr EditInfo kEdits[5] = {
    {CEditInfoWnd::kFamilyName, "IDS_REP_LAST_NAME", "ProfileFamilyName"},
    {CEditInfoWnd::kGivenName, "IDS_REP_FIRST_NAME", "ProfileGivenName"},
    {CEditInfoWnd::kDisplayName, "IDS_NICKNAME", "ProfileDisplayName"},
    {CEditInfoWnd::kEmail, "IDS_EMAIL", "ProfileEmail"},
    {CEditInfoWnd::kTel, "IDS_TEL_NUMBER", "ProfileTel"},
};
// The stylesheet's 36px radius is half of this side, which draws the label as a circle.
constexpr int kPictureSide = 72;

}  // namespace

void CEditInfoWnd::SetImageChooser(ImageChooser chooser) { Chooser() = std::move(chooser); }

CEditInfoWnd::CEditInfoWnd(QWidget* parent) : CPanelPage(parent) {
  setObjectName(QStringLiteral("ProfileEditor"));
  setFocusPolicy(Qt::StrongFocus);  // the editor itself holds the focus while no control does
  m_load = new CPanelQuery(this);
  m_name = new CPanelQuery(this);
  m_save = new CPanelQuery(this);
  // Answers from m_load and m_name both go to OnLoaded; the flag says whether the fields are
  // filled. m_save is connected anew in each Apply.
  connect(m_load, &CPanelQuery::answered, this,
          [this](quint64, const QVariant& v) { OnLoaded(v.value<ProfileAnswer>(), false); });
  connect(m_name, &CPanelQuery::answered, this,
          [this](quint64, const QVariant& v) { OnLoaded(v.value<ProfileAnswer>(), true); });
}

CEditInfoWnd::~CEditInfoWnd() = default;

void CEditInfoWnd::Initialize() {
  setAccessibleName(Text("IDS_CAPTION"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 18, 24, 18);
  v->setSpacing(12);
  auto* title = new QLabel(Text("IDS_CAPTION"), this);
  title->setProperty("role", QStringLiteral("heading"));
  title->setAccessibleName(title->text());
  v->addWidget(title);

  // The picture with its change button, beside the name fields.
  auto* top = new QHBoxLayout;
  auto* pictureColumn = new QVBoxLayout;
  m_picture = new QLabel(this);
  m_picture->setObjectName(QStringLiteral("ProfilePicture"));
  m_picture->setFixedSize(kPictureSide, kPictureSide);
  m_picture->setAlignment(Qt::AlignCenter);
  m_picture->setStyleSheet(QStringLiteral("QLabel#ProfilePicture { background: #eef2f6; border: none; border-radius: 36px; color: #6b7785; }"));
  m_picture->setAccessibleName(Text("IDS_PROFILE_IMAGE"));
  pictureColumn->addWidget(m_picture, 0, Qt::AlignHCenter);
  m_imageButton = new CTextButton(Text("IDS_PROFILE_IMAGE_CHANGE"), this);
  m_imageButton->setObjectName(QStringLiteral("ProfileImageButton"));
  m_imageButton->setAccessibleName(m_imageButton->text());
  connect(m_imageButton, &QPushButton::clicked, this, &CEditInfoWnd::ChooseImage);
  pictureColumn->addWidget(m_imageButton, 0, Qt::AlignHCenter);
  pictureColumn->addStretch(1);
  top->addLayout(pictureColumn);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(Text(kEdits[i].labelKey), this);
    // Each edit carries its control number from kEdits, and Edit later searches by that number.
    auto* edit = new CSkinEdit(kEdits[i].id, this);
    edit->setObjectName(QString::fromLatin1(kEdits[i].objectName));
    edit->setAccessibleName(label->text());
    label->setBuddy(edit);
    grid->addWidget(label, i, 0);
    grid->addWidget(edit, i, 1);
    m_edits[i] = edit;
  }
  // Digits only, as many as the service keeps.
  m_edits[4]->setMaxLength(hv::profile::kMaxTel);
  // Only digits pass, and the empty string does too, so typed or pasted non-digits are rejected.
  m_edits[4]->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edits[4]));
  top->addLayout(grid, 1);
  v->addLayout(top);
  v->addStretch(1);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  m_apply = new QPushButton(Text("IDS_APPLY"), this);
  m_apply->setObjectName(QStringLiteral("ProfileApply"));
  m_apply->setProperty("role", QStringLiteral("primary"));
  m_cancel = new QPushButton(Text("IDS_CANCEL"), this);
  m_cancel->setObjectName(QStringLiteral("ProfileCancel"));
  for (QPushButton* b : {m_apply, m_cancel}) {
    b->setAccessibleName(b->text());
    b->setAutoDefault(true);  // Enter presses the focused button, as Space does
    row->addWidget(b);
  }
  connect(m_apply, &QPushButton::clicked, this, &CEditInfoWnd::Apply);
  connect(m_cancel, &QPushButton::clicked, this, &CEditInfoWnd::Cancel);
  v->addLayout(row);
  // Once m_apply exists, focusNextPrevChild uses its own chain instead, which puts the image
  // button between the fields and Apply.
  setTabOrder(m_edits[4], m_apply);
  setTabOrder(m_apply, m_cancel);
}

// Create runs first so the edits exist even if the editor was never shown; an id outside
// 2040..2044 gives nullptr.
CSkinEdit* CEditInfoWnd::Edit(int controlId) {
  Create();
  for (int i = 0; i < 5; ++i)
    if (kEdits[i].id == controlId) return m_edits[i];
  return nullptr;
}

// m_name is left out, so the name-only refresh never makes the editor busy.
bool CEditInfoWnd::Busy() const { return m_load->Busy() || m_save->Busy(); }

void CEditInfoWnd::Opening() {
  Create();
  // Dropping any answer still due from an earlier load keeps it from refilling the fields that are
  // emptied next.
  m_load->Cancel();
  for (CSkinEdit* e : m_edits) e->clear();
  m_imagePath.clear();
  m_imageType.clear();
  m_picture->setPixmap(QPixmap());
  m_picture->setText(Text("IDS_PROFILE_IMAGE"));
  m_apply->setEnabled(true);
  // The focus goes to the editor itself, so no control holds it while the load runs.
  setFocus(Qt::OtherFocusReason);
}

void CEditInfoWnd::Opened() { StartLoad(false); }

void CEditInfoWnd::StartLoad(bool nameOnly) {
  // A closing editor starts no fetch; answers that arrive while it is closing are also ignored in
  // OnLoaded.
  if (IsClosing()) return;
  // The transport is captured on the window thread and copied into the job by value, so the worker
  // uses that copy.
  const hv::account::Transport t = hv::account::Transport::Capture();
  CPanelQuery* q = nameOnly ? m_name : m_load;
  // The name-only query passes -1 and shows no busy overlay; the full load shows overlay 0.
  q->Run([t] { return QVariant::fromValue(hv::account::LoadProfile(t)); }, nameOnly ? -1 : 0);
}

intptr_t CEditInfoWnd::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  Q_UNUSED(wParam);
  Q_UNUSED(lParam);
  // Any other message returns 0, which the caller reads as not handled.
  if (msg != hv::WM_WEBQUERY_USERNAME) return 0;
  StartLoad(true);
  return 1;
}

void CEditInfoWnd::OnLoaded(const ProfileAnswer& answer, bool nameOnly) {
  if (IsClosing()) return;
  // A code of 100 updates the agent bar for both the full load and the name-only query; TellBar
  // ignores an empty name.
  if (answer.code == 100) TellBar(hv::profile::DisplayName(answer.profile));
  if (nameOnly) {
    // After the sign-in only a refusal is worth a word; no answer at all stays quiet.
    if (answer.code != 100 && answer.code != 0)
      ShowBox(QString::asprintf("%s\nErrorCode : %d", qUtf8Printable(Text("IDS_MSG_NOT_RETRIEVE_REP_INFO")), answer.code), 16);
    return;
  }
  const Profile& p = answer.profile;
  // The order matches kEdits. The fields are filled even when the code is not 100, and the error
  // box follows.
  const QString values[5] = {p.familyName, p.givenName, p.displayName, p.email, p.tel};
  for (int i = 0; i < 5; ++i) {
    m_edits[i]->setText(values[i]);
    m_edits[i]->setCursorPosition(int(values[i].size()));
  }
  if (answer.code != 100)
    ShowBox(QString::asprintf("%s\nErrorCode : %d", qUtf8Printable(Text("IDS_MSG_NOT_RETRIEVE_REP_INFO")), answer.code), 16);
  setFocus(Qt::OtherFocusReason);
}

void CEditInfoWnd::Apply() {
  Create();
  // A second Apply while a save runs is ignored; the button is also disabled until OnSaved or
  // Cancel.
  if (m_save->Busy()) return;
  Profile p;
  // Blanks are removed from the two names only; the display name, e-mail and telephone go as
  // typed.
  p.familyName = hv::profile::RemoveBlanks(m_edits[0]->text());
  p.givenName = hv::profile::RemoveBlanks(m_edits[1]->text());
  p.displayName = m_edits[2]->text();
  p.email = m_edits[3]->text();
  p.tel = m_edits[4]->text();
  if (!p.email.isEmpty() && !hv::profile::IsValidEmail(p.email)) {
    ShowBox(Text("IDS_MSG_INVALID_EMAIL_FORMAT"), 16);
    m_edits[3]->setFocus(Qt::OtherFocusReason);
    return;
  }
  HVLOG(0, "CEditInfoWnd::Apply");
  m_apply->setEnabled(false);
  const hv::account::Transport t = hv::account::Transport::Capture();
  const hv::account::ImagePart image{m_imagePath, m_imageType};
  // Reconnecting on each Apply lets the handler capture this Apply's profile p; without the
  // disconnect, one answer would call OnSaved once for every earlier Apply.
  disconnect(m_save, &CPanelQuery::answered, this, nullptr);
  connect(m_save, &CPanelQuery::answered, this, [this, p](quint64, const QVariant& v) { OnSaved(v.toInt(), p); });
  // The worker gets copies of the transport, the profile and the picture path and type, and its
  // result is read back as an int code.
  m_save->Run([t, p, image] { return QVariant(hv::account::SaveProfile(t, p, image)); }, 3);
}

void CEditInfoWnd::OnSaved(int code, const Profile& saved) {
  // The button comes back on both outcomes, so a failed save can be retried.
  m_apply->setEnabled(true);
  if (code != 100) {
    // The editor stays open with what was typed: closing would throw the agent's work away.
    HVLOG(3, "CEditInfoWnd::Apply : the profile was not saved (%d)", code);
    ShowBox(QString::asprintf("%s\nErrorCode : %d", qUtf8Printable(Text("IDS_MSG_NOT_SAVE_REP_INFO")), code), 16);
    return;
  }
  ShowBox(Text("IDS_MSG_REP_INFO_SAVED"), 64);
  TellBar(hv::profile::DisplayName(saved));
  // Only a save with code 100 closes the editor, posting 1; Cancel posts 0.
  AfxMainControl()->PostToWindow(enWndStandbyPanel, hv::WM_PROFILE_EDITOR_CLOSE, 1);
}

void CEditInfoWnd::Cancel() {
  // CPanelQuery::Cancel makes the pending save stale, so OnSaved never runs for it; the worker
  // still finishes on its own.
  m_save->Cancel();
  // Cancel can be called before Initialize has built the buttons.
  if (m_apply) m_apply->setEnabled(true);
  AfxMainControl()->PostToWindow(enWndStandbyPanel, hv::WM_PROFILE_EDITOR_CLOSE, 0);
}

void CEditInfoWnd::TellBar(const QString& name) {
  if (name.isEmpty()) return;
  QString text = name;
  // The address of the local copy goes in wParam, and that copy lives only until TellBar returns.
  AfxMainControl()->SendToWindow(enWndAgentInfo, hv::WM_AGENTBAR_NAME, reinterpret_cast<uintptr_t>(&text));
}

void CEditInfoWnd::ShowBox(const QString& text, int style) { AfxMainControl()->PostMessageBox(text, style); }

void CEditInfoWnd::ChooseImage() {
  QString path;
  if (Chooser()) {
    path = Chooser()(this);
  } else {
    QStringList patterns;
    // Builds one "*.ext" pattern for each format the image reader reports, joined with spaces into
    // the filter.
    for (const QByteArray& f : QImageReader::supportedImageFormats()) patterns << QStringLiteral("*.") + QString::fromLatin1(f);
    path = QFileDialog::getOpenFileName(this, Text("IDS_PROFILE_IMAGE"), QString(),
                                        QStringLiteral("%1 (%2)").arg(Text("IDS_PROFILE_IMAGE"), patterns.join(QLatin1Char(' '))));
  }
  // A cancelled dialog gives an empty path and changes nothing.
  if (!path.isEmpty()) SetImage(path);
}

bool CEditInfoWnd::SetImage(const QString& path) {
  Create();
  QString type;
  // A refusal key is shown translated and leaves the current picture as it was; on success, type
  // holds the content type.
  if (const char* refusal = hv::profile::CheckProfileImage(path, type)) {
    HVLOG(3, "CEditInfoWnd : picture refused (%s): %s", refusal, qUtf8Printable(path));
    ShowBox(Text(refusal), 48);
    return false;
  }
  // Shown in a circle, decoded at the screen's pixel density so it stays sharp when scaled.
  const qreal dpr = devicePixelRatioF();
  // At a ratio of 2 the side is 144 device pixels for the 72-pixel label.
  const int side = qRound(kPictureSide * dpr);
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  // The image is scaled so that its shorter side equals side: a 400x200 image at side 144 becomes
  // 288x144, and the draw below crops its centre square.
  reader.setScaledSize(reader.size().scaled(side, side, Qt::KeepAspectRatioByExpanding));
  const QImage image = reader.read();
  QPixmap round(side, side);
  round.fill(Qt::transparent);
  QPainter p(&round);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, side, side));
  p.setClipPath(circle);
  // The source rectangle is offset by half the overflow: for 288x144, x starts at 72 and y at 0.
  p.drawImage(QPointF(0, 0), image, QRectF((image.width() - side) / 2.0, (image.height() - side) / 2.0, side, side));
  p.end();
  // With the ratio set, the 144-pixel pixmap lays out as 72 logical pixels.
  round.setDevicePixelRatio(dpr);
  m_picture->setPixmap(round);
  // The path and type are stored only after success, so a refused file leaves the earlier choice
  // for the next Apply.
  m_imagePath = path;
  m_imageType = type;
  return true;
}

bool CEditInfoWnd::focusNextPrevChild(bool next) {
  // Before Initialize there are no controls to chain, so the base behaviour applies.
  if (!m_apply) return CPanelPage::focusNextPrevChild(next);
  QList<QWidget*> chain;
  for (CSkinEdit* e : m_edits) chain << e;
  chain << m_imageButton << m_apply << m_cancel;
  // The focus may be on the editor itself or outside the chain, and then indexOf gives -1.
  const qsizetype at = chain.indexOf(QApplication::focusWidget());
  qsizetype to = 0;
  if (at < 0) to = next ? 0 : chain.size() - 1;  // from no focus: the first field
  else to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
  chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  // Returning true stops Qt's own focus search, so the focus stays inside the editor.
  return true;
}

void CEditInfoWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    setFocus(Qt::OtherFocusReason);  // Escape takes the focus off the controls
    return;
  }
  CPanelPage::keyPressEvent(event);
}
