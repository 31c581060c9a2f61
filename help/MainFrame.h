#pragma once

#include "help/ChildView.h"
#include "help/HelpArgs.h"
#include "platform/MessageBus.h"

#include <QPixmap>
#include <QWidget>

class QToolButton;

// The help window: a fixed 459 x 743 frame drawn by itself (caption with icon and title, the
// reload, minimise and close buttons) around the page area. It is the program's window on the
// message bus, class "Helvora Help by KESTRIX": it tells its owner when it opens and closes and
// obeys the owner's "come forward" and "close" (docs/help-window.md).
class CMainFrame : public QWidget {
  Q_OBJECT
 public:
  // Caption buttons, by their command numbers.
  enum Command : int { kReload = 1000, kMinimize = 1001, kClose = 1002 };

  explicit CMainFrame(hv::help::HelpStartInfo& info, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Opens the bus window. False (with a log line) when the bus cannot be used; the window then
  // still shows its page, only without an owner.
  bool OpenBusWindow();
  hv::WindowHandle Handle() const { return m_bus.Handle(); }

  // Places the window over the start rectangle and shows it; a second call does nothing.
  void PlaceAndShow();
  CChildView* PageArea() const { return m_page; }
  const hv::help::HelpStartInfo& Info() const { return m_info; }

  // A registered message from another program (the bus handler; public for tests).
  qint32 OnBusMessage(hv::WindowHandle sender, quint32 msg, quint64 wParam, qint64 lParam);
  // The caption buttons.
  void OnCommand(int command);
  // Sets Closing and closes the window for good; the owner is not told.
  void CloseNow();

 signals:
  // The window has gone for good (the program ends).
  void closedForGood();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowStep();
  void CloseStep();
  void ShowNotice(const HelpNotice& notice);
  void OnForeground(hv::WindowHandle owner, qint64 topmost);
  void TellOwner(const char* message);
  void ApplyTopmost();
  QToolButton* MakeButton(int command, const QString& tip);
  void LayoutChrome();

  hv::help::HelpStartInfo& m_info;
  hv::BusWindow m_bus;
  quint32 m_msgOpened = 0;
  quint32 m_msgClosed = 0;
  quint32 m_msgAlived = 0;
  quint32 m_msgForeground = 0;
  CChildView* m_page = nullptr;
  QToolButton* m_reload = nullptr;
  QToolButton* m_minimize = nullptr;
  QToolButton* m_close = nullptr;
  QPixmap m_background;  // image 8000, when the program folder has it
  QPixmap m_icon;        // image 8001
  QString m_title;
  bool m_shown = false;
  bool m_noticeOpen = false;
};
