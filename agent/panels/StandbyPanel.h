#pragma once

#include "platform/WindowDirectory.h"
#include "skin/BaseWnd.h"

#include <QPixmap>

#include <functional>
#include <memory>

class CEditInfoWnd;
class CPanelPage;
class CStandbyWnd;
class CSwitchManager;
class QLabel;
class QPushButton;

// The signed-in panel (window 3): the agent bar on top and, below it, one of five pages
// (standby, settings, favorites, history, waiting lists) switched with a slide, with the profile
// editor laid over them.
class CStandbyPanel : public CBaseWnd, public hv::MessageTarget {
  Q_OBJECT
 public:
  static constexpr int kPageCount = 5;
  static constexpr int kBarHeight = 42;

  // The pages of the later panels plug in here before the panel is built: index 1 settings,
  // 2 favorites, 3 history, 4 waiting lists. Without a factory the page shows its frame with
  // an empty state.
  using PageFactory = std::function<CPanelPage*(QWidget* parent)>;
  static void SetPageFactory(int index, PageFactory factory);

  // The running sessions' list, laid over the pages by the agent bar's sessions button; its
  // owner (the work panel container) gives it before the panel first shows.
  void SetSessionViewFactory(std::function<QWidget*(QWidget* parent)> factory) { m_sessionFactory = std::move(factory); }
  QWidget* SessionView();
  void ShowSessions(bool show);

  explicit CStandbyPanel(QWidget* parent = nullptr);
  ~CStandbyPanel() override;

  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  void ShowPage(int index);
  void ShowEditor(bool show);
  void ResetPanel(int step);
  // Agent bar texts from the signed-in agent (the profile's display name once it is known).
  void Refresh();
  QString DisplayName() const { return m_displayName; }
  // Window 2's messages: 8029 the new display name (wParam: the text), 8061 logout.
  intptr_t BarMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);

  int CurrentPage() const { return m_current; }
  bool EditorShown() const { return m_editorShown; }
  CPanelPage* Page(int index);
  CStandbyWnd* Standby();
  QWidget* Editor();
  CEditInfoWnd* ProfileEditor();
  bool Sliding() const;
  void setVisible(bool visible) override;

 signals:
  void pageShown(int index);

 protected:
  // The children are made when the panel first shows: the first window does not build a panel
  // that appears only after the sign-in.
  void Initialize() override;
  void RecalcLayout(int width, int height) override;

 private:
  void Slide(QWidget* from, QWidget* to, int direction);
  void SlideEnded();
  QRect PageRect() const;

  CSwitchManager* m_switch = nullptr;
  QWidget* m_bar = nullptr;
  QLabel* m_name = nullptr;
  QLabel* m_state = nullptr;
  QPushButton* m_nameButton = nullptr;
  QPushButton* m_logout = nullptr;
  QPushButton* m_sessionsButton = nullptr;
  QWidget* m_sessions = nullptr;
  std::function<QWidget*(QWidget*)> m_sessionFactory;
  CEditInfoWnd* m_editor = nullptr;
  bool m_editorLoadPending = false;
  QString m_displayName;
  std::unique_ptr<hv::MessageTarget> m_barTarget, m_editorTarget;
  CPanelPage* m_pages[kPageCount] = {};
  int m_current = 0;
  bool m_editorShown = false;
};
