/*
 * Draws and runs the home page of the standby panel: three tiles for the support kinds, a mobile
 * number field, the Start button and a bottom row of service buttons. Tile availability and the
 * field's visibility combine the login answer's supportTypes with the global SupportKindMask.
 * BuildBottomRow picks the row's buttons from the login values and runs again on WM_CLEAR_PANELS,
 * so the next login's answer is picked up. RecalcLayout places every child absolutely from the
 * page width and the class constants. Other windows reach the page through HandleMessage, which
 * hands anything it does not know to PageMessage and then to the base page.
 */
#include "agent/panels/StandbyWnd.h"

#include "agent/control/GlobalData.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelAddress.h"
#include "agent/web/AgentWeb.h"
#include "resources/HVRes.h"
#include "skin/Controls.h"
#include "skin/Skin.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// A single handler shared by every instance; it stays empty until SetFeedbackHandler is called,
// and OpenFeedback then only logs.
CStandbyWnd::FeedbackHandler& Feedback() {
  static CStandbyWnd::FeedbackHandler handler;
  return handler;
}

// Permitted support types of the login answer and kinds of the global mask, per tile.
constexpr int kPermitBits[3] = {0x02, 0x08, 0x20};
// A tile needs both its permit bit and its mask bit; e.g. tile 1 is available only when
// supportTypes has 0x08 and SupportKindMask has 2.
constexpr int kMaskBits[3] = {1, 2, 4};
// Each skin image holds both states stacked, available above and unavailable below; when an image
// is missing paintEvent draws a box labelled with the matching text key.
constexpr int kTileImages[3] = {9000, 9001, 9002};
constexpr const char* kTileKeys[3] = {"IDS_VIEWER", "IDS_MOBILE_CONTROL", "IDS_CAMERA_CONTROL"};

}  // namespace

CStandbyWnd::CStandbyWnd(QWidget* parent) : CPanelPage(parent), hv::MessageTarget(this) {
  setObjectName(QStringLiteral("StandbyWnd"));
  setAccessibleName(Text("IDS_HOME2"));
  // The number format follows the interface language and stays fixed for the page's life.
  m_format = hv::panels::MobileFormatForLanguage(HVRes::GetInstance().LanguageCode());
  AfxMainControl()->RegisterWindow(enWndStandby, this);
  // Unlike the panel, this page builds its children right in its constructor, so the field and
  // buttons exist as soon as the page does.
  Create();
}

CStandbyWnd::~CStandbyWnd() { AfxMainControl()->Windows().UnregisterWindow(enWndStandby, this); }

void CStandbyWnd::SetFeedbackHandler(FeedbackHandler handler) { Feedback() = std::move(handler); }

QPushButton* CStandbyWnd::MakeButton(int id, const char* textKey, const QString& objectName) {
  // The bottom row's buttons are text buttons: their 90-pixel slots fit the longer languages.
  QPushButton* b = id == kStartButton ? new QPushButton(Text(textKey), this) : new CTextButton(Text(textKey), this);
  b->setObjectName(objectName);
  b->setProperty("controlId", id);
  b->setAccessibleName(b->text());
  b->setToolTip(b->text());
  // fullText keeps the whole text because RecalcLayout may replace the shown text with an elided
  // one.
  b->setProperty("fullText", b->text());
  b->setAutoDefault(true);  // Enter presses the focused button
  return b;
}

void CStandbyWnd::Initialize() {
  m_number = new CSkinEdit(kNumberField, this);
  m_number->setObjectName(QStringLiteral("MobileNumber"));
  m_number->SetDefaultText(Text("IDS_PHONE_NUMBER"));
  m_number->setAccessibleName(Text("IDS_PHONE_NUMBER"));
  m_number->setAlignment(Qt::AlignCenter);
  m_number->setMaxLength(kMaxNumber);
  QFont f(AfxMainControl()->FontFace());
  f.setBold(true);
  f.setPixelSize(13);
  m_number->setFont(f);
  // The page filters the field's keys: Enter starts a support, Escape leaves the field, and digit
  // key releases regroup the number.
  m_number->installEventFilter(this);
  // Digits only: whatever else is typed or pasted is dropped (the hyphens of the grouping stay).
  connect(m_number, &QLineEdit::textEdited, this, [this](const QString& text) {
    QString kept;
    for (QChar c : text)
      if (c.isDigit() && c.unicode() < 128) kept += c;
      else if (c == QLatin1Char('-')) kept += c;
    if (kept != text) m_number->setText(kept.left(kMaxNumber));
  });
  m_start = MakeButton(kStartButton, "IDS_START", QStringLiteral("StartButton"));
  m_start->setProperty("role", QStringLiteral("primary"));
  connect(m_start, &QPushButton::clicked, this, &CStandbyWnd::Start);
  m_admin = MakeButton(kAdminButton, "IDS_ADMIN", QStringLiteral("AdminButton"));
  connect(m_admin, &QPushButton::clicked, this, &CStandbyWnd::OpenAdminPage);
  m_remote = MakeButton(kRemoteButton, "IDS_ORBENTA", QStringLiteral("RemoteAccessButton"));
  connect(m_remote, &QPushButton::clicked, this, &CStandbyWnd::OpenRemoteAccessPage);
  m_feedback = MakeButton(kFeedbackButton, "IDS_FEEDBACK", QStringLiteral("FeedbackButton"));
  connect(m_feedback, &QPushButton::clicked, this, &CStandbyWnd::OpenFeedback);
  BuildBottomRow();
}

CSkinEdit* CStandbyWnd::NumberField() { return m_number; }
QPushButton* CStandbyWnd::StartButton() { return m_start; }
QList<QPushButton*> CStandbyWnd::BottomButtons() { return m_row; }

bool CStandbyWnd::TileAvailable(int tile) const {
  if (tile < 0 || tile > 2) return false;
  const int permitted = AfxWeb().Values().supportTypes;
  return (permitted & kPermitBits[tile]) && (g_pGlobalData->SupportKindMask & kMaskBits[tile]);
}

void CStandbyWnd::BuildBottomRow() {
  const LoginValues& v = AfxWeb().Values();
  // The admin button always comes first; the remote-access and feedback buttons join only when the
  // login answer's orbenta and feedback values are nonzero, and a hidden button is left out of
  // m_row so the row is centred on the visible ones.
  m_row = {m_admin};
  m_remote->setVisible(v.orbenta != 0);
  m_feedback->setVisible(v.feedback != 0);
  if (v.orbenta != 0) m_row << m_remote;
  if (v.feedback != 0) m_row << m_feedback;
  // Tab order follows the picture: field, Start, then the row left to right.
  QWidget* prev = m_start;
  setTabOrder(m_number, m_start);
  for (QPushButton* b : m_row) {
    setTabOrder(prev, b);
    prev = b;
  }
  RecalcLayout(width(), height());
}

void CStandbyWnd::RecalcLayout(int width, int height) {
  Q_UNUSED(height);
  if (!m_number) return;
  // The field shows only when PrepareAfterLogin wanted it and the global mask allows mobile or
  // camera support.
  const bool field = m_fieldWanted && (g_pGlobalData->SupportKindMask & (2 | 4));
  m_number->setVisible(field);
  m_number->setGeometry((width - kFieldWidth) / 2, kFieldY, kFieldWidth, kFieldHeight);
  // Start is at least 120 by 40 and then 40 wider; e.g. a size hint of 100 by 30 gives 160 by 40.
  const QSize s = m_start->sizeHint().expandedTo(QSize(120, 40));
  const int startW = s.width() + 40;  // text margin 20 each side
  m_start->setGeometry((width - startW) / 2, kStartY, startW, s.height());
  // With that 40-pixel height the row sits at 378 + 40 + 57 - 40 = 435.
  const int rowY = kStartY + s.height() + kRowGap - 40;
  // The row is centred in 90-pixel slots; e.g. three buttons on a 400-pixel page start at 65, each
  // inset 4 pixels, 82 wide and 32 high, with text elided to 74 pixels.
  const int rowX = (width - int(m_row.size()) * kRowStep) / 2;
  for (int i = 0; i < m_row.size(); ++i) {
    m_row[i]->setGeometry(rowX + i * kRowStep + 4, rowY, kRowStep - 8, 32);
    // A text longer than its slot ends in "…"; the tooltip and the accessible name keep it whole.
    const QString full = m_row[i]->property("fullText").toString();
    m_row[i]->setText(m_row[i]->fontMetrics().elidedText(full, Qt::ElideRight, kRowStep - 16));
    m_row[i]->show();
  }
  update();
}

void CStandbyWnd::paintEvent(QPaintEvent* event) {
  CPanelPage::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The three tiles span 2 * 145 + 130 = 420 pixels, so a 460-pixel page gives x0 = 20, the value
  // of kTileX.
  const int x0 = (width() - (2 * kTileStep + kTileWidth)) / 2;  // centred; 20 at the designed width
  for (int i = 0; i < 3; ++i) {
    const QRect r(x0 + i * kTileStep, kTileY, kTileWidth, kTileHeight);
    const bool on = TileAvailable(i);
    const QPixmap img = skin::Image(kTileImages[i]);
    if (!img.isNull()) {
      // Upper half available, lower half not.
      const int half = img.height() / 2;
      p.drawPixmap(r, img, QRect(0, on ? 0 : half, img.width(), half));
      continue;
    }
    // Without a skin image the tile is a rounded box in highlight or mid colours with its name
    // wrapped inside.
    p.setPen(Qt::NoPen);
    p.setBrush(on ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    p.drawRoundedRect(r, 10, 10);
    p.setPen(on ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Dark));
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, Text(kTileKeys[i]));
  }
}

void CStandbyWnd::mousePressEvent(QMouseEvent* event) {
  // Clicking the page's empty area takes focus away from the number field.
  setFocus(Qt::MouseFocusReason);
  CPanelPage::mousePressEvent(event);
}

bool CStandbyWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_number) {
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      // Consumed so the field does not also act on the key; Start itself checks that its button is
      // visible and enabled.
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        Start();
        return true;
      }
      if (k->key() == Qt::Key_Escape) {
        setFocus(Qt::OtherFocusReason);
        return true;
      }
    } else if (event->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(event);
      // Regrouped after each digit key only: a deleted hyphen must stay deleted while editing.
      if (k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9 && AfxWeb().Values().formattedMobileNumber != 0 &&
          m_number->text().size() >= 3) {
        // Texts under three characters are left alone; the regrouped text is cut to kMaxNumber and
        // the cursor goes to its end.
        const QString formatted = hv::panels::FormatMobileNumber(m_format, m_number->text()).left(kMaxNumber);
        if (formatted != m_number->text()) {
          m_number->setText(formatted);
          m_number->setCursorPosition(int(formatted.size()));
        }
      }
    }
  }
  // Events not consumed above, and all events of other watched objects, go on to the base filter.
  return CPanelPage::eventFilter(watched, event);
}

void CStandbyWnd::Start() {
  // This guard makes Enter in the field and WM_STANDBY_NEW_SUPPORT do nothing while Start is
  // hidden or disabled.
  if (!m_start->isVisible() || !m_start->isEnabled()) return;
  HVLOG(0, "CStandbyWnd::Start");
  AfxMainControl()->StartSupportNew();
}

void CStandbyWnd::OpenAdminPage() {
  const ServerRecord& auth = AfxWeb().Settings().authServer;
  // The address is built from the authentication server's host and port in the web settings.
  hv::panels::OpenServicePage(hv::panels::AdminPageAddress(auth.Host(), auth.port), "AdminPage");
}

void CStandbyWnd::OpenRemoteAccessPage() {
  const QString address = AfxWeb().Url(QStringLiteral("URL_ORBENTA"));
  // The remote-access address comes from the service; when it names none the button only logs.
  if (address.isEmpty()) {
    HVLOG(3, "OrbentaPage : the service named no address");
    return;
  }
  hv::panels::OpenServicePage(address, "OrbentaPage");
}

void CStandbyWnd::OpenFeedback() {
  if (!Feedback()) {
    HVLOG(3, "Feedback : no feedback dialog in this build");
    return;
  }
  // The sent-message box is posted only when the handler reports that a feedback was sent.
  if (Feedback()(this)) AfxMainControl()->PostMessageBox(Text("IDS_MSG_FEEDBACK_SEND"), 64);
}

void CStandbyWnd::EnableStart(bool enable) {
  HVLOG(0, "CStandbyWnd : start enabled %d", enable ? 1 : 0);
  m_start->setEnabled(enable);
  // Enabling also empties the number field; disabling keeps its text.
  if (enable) ClearNumber();
}

void CStandbyWnd::ClearNumber() { m_number->clear(); }

void CStandbyWnd::PrepareAfterLogin() {
  CMainControl* ctl = AfxMainControl();
  const int permitted = AfxWeb().Values().supportTypes;
  const bool mobileOrCam = permitted & (0x08 | 0x20);
  // The field is wanted when mobile or camera support is permitted, or when remote control is not;
  // e.g. supportTypes 0x02 hides it, while 0x08 or 0 shows it.
  m_fieldWanted = mobileOrCam || !(permitted & 0x02);
  RecalcLayout(width(), height());
  const AutoLoginInfo& autoLogin = ctl->m_OtherData.AutoLogin;
  // With auto login, support starts only when mobile or camera is permitted and a phone number was
  // given, and the auto-standby setting is not consulted; without auto login that setting alone
  // decides.
  if (autoLogin.Flag) {
    if (mobileOrCam && !autoLogin.PhoneNumber.isEmpty()) {
      m_number->setText(autoLogin.PhoneNumber.left(kMaxNumber));
      ctl->StartSupportNew();
    }
  } else if (ctl->SettingAutoStandby()) {
    ctl->StartSupportNew();
  }
}

intptr_t CStandbyWnd::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case hv::WM_STANDBY_GET_NUMBER:
      // wParam points to a QString the sender owns, which receives the text; a null wParam is
      // ignored but still counts as handled.
      if (wParam) *reinterpret_cast<QString*>(wParam) = m_number->text();
      return 1;
    case hv::WM_STANDBY_GET_PROMPT:
      if (wParam) *reinterpret_cast<QString*>(wParam) = m_number->placeholderText();
      return 1;
    case hv::WM_STANDBY_ENABLE_START:
      // Only a wParam of exactly 1 enables Start.
      EnableStart(wParam == 1);
      return 1;
    case hv::WM_STANDBY_NEW_SUPPORT:
      Start();
      return 1;
    case hv::WM_STANDBY_LOGIN_SUCCESS:
      PrepareAfterLogin();
      return 1;
    case hv::WM_STANDBY_SET_NUMBER:
      // Only a text of this process: the sender passes a QString pointer.
      if (wParam) m_number->setText(reinterpret_cast<const QString*>(wParam)->left(kMaxNumber));
      return 1;
    default:
      // Unknown messages go on to PageMessage, so the clear message reaches this page by either
      // route.
      return PageMessage(msg, wParam, lParam);
  }
}

intptr_t CStandbyWnd::PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // Clearing also rebuilds the bottom row, so the orbenta and feedback values of the next login
  // decide which buttons show.
  if (msg == hv::WM_CLEAR_PANELS) {
    ClearNumber();
    BuildBottomRow();
    update();
    return 1;
  }
  return CPanelPage::PageMessage(msg, wParam, lParam);
}
