#pragma once

#include "platform/MessageBus.h"
#include "report/ReportArgs.h"

#include <QTimer>
#include <QWidget>

class CChildView;
class QPushButton;

// The report tool's main window: the title bar with its close button (5007), the form, Save
// (5016) and Close (5017). It keeps the close rule of VIEWFLAG/APPCLOSE, tells the program that
// started it (FRAMEHWND) when it opens and closes ("RM_APPLICATION_OPENED"/"…CLOSED", lParam 3)
// and answers "RM_APPLICATION_ALIVED", "…FOREGROUND" and "…TOPMOST" on the message bus.
class CReportWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr qint64 kProgramKind = 3;  // the report tool in the shared message protocol
  static constexpr int kAnimationSteps = 22;
  static constexpr int kAnimationStepMs = 8;

  CReportWnd(const hv::report::ReportArgs& args, CChildView* form, QWidget* parent = nullptr);
  ~CReportWnd() override;

  bool OpenBus();
  hv::WindowHandle BusHandle() const { return m_bus.Handle(); }
  // Placement and the opening animation; at its end OPENED goes out and fetchOk decides whether
  // the form stays (a failed fetch shows the network error and closes).
  void Start(bool fetchOk);

  bool CloseAllowed() const { return m_viewFlag == 1; }
  void PressSave();
  void PressClose();  // 5017 / 5007
  CChildView* Form() const { return m_form; }

 signals:
  void messageBoxShown(const QString& text, int style);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  qint32 OnBusMessage(hv::WindowHandle sender, quint32 msg, quint64 wParam, qint64 lParam);
  void ShowMessage(const QString& text, int style);
  void NotifyFrame(const char* message);
  void ApplyStacking();
  void AnimationStep();
  void BeginClose();

  hv::report::ReportArgs m_args;
  CChildView* m_form;
  hv::BusWindow m_bus;
  int m_viewFlag = 0;
  int m_topMost = 0;
  hv::WindowHandle m_frame = 0;
  QPushButton* m_titleClose = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_close = nullptr;
  QTimer m_anim;
  int m_step = 0;
  bool m_closing = false;
  bool m_closed = false;
  bool m_fetchOk = true;
  QRect m_target;
  QPoint m_dragFrom;
};
