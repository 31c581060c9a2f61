#pragma once

#include "agent/panels/MobileNumber.h"
#include "agent/panels/PanelPage.h"
#include "platform/WindowDirectory.h"

#include <QList>

class CSkinEdit;
class QPushButton;

// Page 0 of the standby panel (window 6): which support kinds this agent may give, an optional
// mobile number, Start (a new support through StartSupportNew), and the administration,
// remote-access and feedback buttons the login answer allows.
class CStandbyWnd : public CPanelPage, public hv::MessageTarget {
  Q_OBJECT
 public:
  // Control numbers.
  static constexpr int kNumberField = 2033, kStartButton = 2035, kAdminButton = 2036, kRemoteButton = 2038,
                       kFeedbackButton = 2039;
  static constexpr int kTileWidth = 130, kTileHeight = 214, kTileStep = 145, kTileX = 20, kTileY = 80;
  static constexpr int kFieldWidth = 270, kFieldHeight = 32, kFieldY = 336, kStartY = 378, kRowGap = 57,
                       kRowStep = 90;
  static constexpr int kMaxNumber = 30;

  explicit CStandbyWnd(QWidget* parent = nullptr);
  ~CStandbyWnd() override;

  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  intptr_t PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  hv::panels::MobileFormat Format() const { return m_format; }
  // Whether tile 0..2 (remote control, mobile, camera) is drawn as available.
  bool TileAvailable(int tile) const;
  CSkinEdit* NumberField();
  QPushButton* StartButton();
  // The bottom row as it is now, left to right.
  QList<QPushButton*> BottomButtons();
  // The feedback dialog belongs to the agent bar's dialogs; whoever owns it plugs it in here.
  // It returns true when a feedback was sent.
  using FeedbackHandler = std::function<bool(QWidget* owner)>;
  static void SetFeedbackHandler(FeedbackHandler handler);

  void Start();
  void OpenAdminPage();
  void OpenRemoteAccessPage();
  void OpenFeedback();

 protected:
  void Initialize() override;
  void RecalcLayout(int width, int height) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildBottomRow();
  void PrepareAfterLogin();
  void EnableStart(bool enable);
  void ClearNumber();
  QPushButton* MakeButton(int id, const char* textKey, const QString& objectName);

  hv::panels::MobileFormat m_format = hv::panels::kFormatNone;
  CSkinEdit* m_number = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_admin = nullptr;
  QPushButton* m_remote = nullptr;
  QPushButton* m_feedback = nullptr;
  QList<QPushButton*> m_row;
  bool m_fieldWanted = true;
};
