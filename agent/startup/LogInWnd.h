#pragma once

#include "platform/WindowDirectory.h"
#include "skin/BaseWnd.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QThread;

// The login window: ID and password, the two remembered choices, the find-ID link and the login
// button. It starts the login thread and evaluates its outcome (WM_LOGIN_COMPLATE).
class CLogInWnd : public CBaseWnd, public hv::MessageTarget {
  Q_OBJECT
 public:
  enum Control : int {
    kFindIdPwd = 2020,
    kSaveIdPwd = 2021,
    kAutoReady = 2022,
    kLogin = 2023,
    kIdEdit = 2024,
    kPasswordEdit = 2025,
  };
  static constexpr unsigned WM_GET_LOGIN_ID = 0x0400 + 7012;

  explicit CLogInWnd(QWidget* parent = nullptr);
  ~CLogInWnd() override;

  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  // Login button rule: login step, an ID, and a password of more than 2 characters.
  bool CanLogin() const;
  void UpdateLoginButton();
  // The login button / Enter / WM_LOGIN_START.
  void StartLogin();

  // Puts an ID and a password into the edits as if they had been typed.
  void TypeCredentials(const QString& id, const QString& password);

  bool LoginBusy() const { return m_state->LoginBusy.load(); }
  int LoginCode() const { return m_state->LoginCode.load(); }
  QString EnteredID() const { return m_enteredID; }

  QLineEdit* IdEdit() const {
    EnsureBuilt();
    return m_id;
  }
  QLineEdit* PasswordEdit() const {
    EnsureBuilt();
    return m_password;
  }
  QPushButton* LoginButton() const {
    EnsureBuilt();
    return m_login;
  }
  QCheckBox* SaveAccountCheck() const {
    EnsureBuilt();
    return m_saveAccount;
  }
  QCheckBox* AutoReadyCheck() const {
    EnsureBuilt();
    return m_autoReady;
  }

 protected:
  void Initialize() override;
  void setVisible(bool visible) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The children are made on first use (see Initialize).
  void EnsureBuilt() const;
  void Build();
  void OnLoginComplete(bool onlyReset);
  void OnFindIdPwd();
  void RunLoginThread();
  void RunUpdateCheckThread();
  void ClearPassword(bool alsoId);

  QLineEdit* m_id = nullptr;
  QLineEdit* m_password = nullptr;
  QPushButton* m_findId = nullptr;
  QCheckBox* m_saveAccount = nullptr;
  QCheckBox* m_autoReady = nullptr;
  QPushButton* m_login = nullptr;
  QLabel* m_heading = nullptr;

  // What the login and update-check threads write. They hold it by a shared pointer: a thread
  // that outlives this window (WaitThread gave up on it) still writes into live memory.
  struct ThreadState {
    std::atomic<bool> LoginBusy{false};
    std::atomic<int> LoginCode{0};
  };

  QString m_enteredID, m_enteredPassword, m_previousID, m_previousPassword;
  std::shared_ptr<ThreadState> m_state = std::make_shared<ThreadState>();
  QThread* m_loginThread = nullptr;
  QThread* m_updateThread = nullptr;
  QString m_idForSend;
  bool m_autoStartPending = true;
  bool m_built = false;
  QPointer<QWidget> m_firstPaintWatch;  // the top-level window until its first paint
};
