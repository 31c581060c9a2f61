#pragma once

#include "agent/panels/AccountWeb.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/ProfileValues.h"

#include <functional>

class CPanelQuery;
class CSkinEdit;
class QLabel;
class QPushButton;

// The profile editor (window 10): an overlay over the standby panel's pages with the agent's
// names, e-mail, telephone and picture, loaded from the service when it has opened and saved
// with Apply. It also runs the display-name query after the sign-in and tells the agent bar the
// name (8029).
class CEditInfoWnd : public CPanelPage {
  Q_OBJECT
 public:
  // Control numbers of the five edits (in focus order), the buttons.
  static constexpr int kFamilyName = 2040, kGivenName = 2041, kDisplayName = 2042, kEmail = 2043, kTel = 2044;
  static constexpr int kApply = 2045, kCancel = 2046;

  explicit CEditInfoWnd(QWidget* parent = nullptr);
  ~CEditInfoWnd() override;

  // Window 10's messages: the display-name query and the load result.
  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);

  // The standby panel's steps: the editor starts opening (its edits are emptied, nothing has
  // the focus), and it has opened (the load starts).
  void Opening();
  void Opened();

  CSkinEdit* Edit(int controlId);
  QPushButton* ApplyButton() const { return m_apply; }
  QString ImagePath() const { return m_imagePath; }
  bool Busy() const;

  // Picks a picture file (a file dialog unless a test sets its own answer).
  using ImageChooser = std::function<QString(QWidget* owner)>;
  static void SetImageChooser(ImageChooser chooser);

  void Apply();
  void Cancel();
  void ChooseImage();
  // A picture file checked and shown; false (with a message) when it is refused.
  bool SetImage(const QString& path);

 protected:
  void Initialize() override;
  void keyPressEvent(QKeyEvent* event) override;
  // Tab and Shift+Tab stay inside the editor, wrapping from Cancel to the first field.
  bool focusNextPrevChild(bool next) override;

 private:
  void StartLoad(bool nameOnly);
  void OnLoaded(const hv::profile::ProfileAnswer& answer, bool nameOnly);
  void OnSaved(int code, const hv::profile::Profile& saved);
  void TellBar(const QString& name);
  void ShowBox(const QString& text, int style);

  CSkinEdit* m_edits[5] = {};
  QLabel* m_picture = nullptr;
  QPushButton* m_imageButton = nullptr;
  QPushButton* m_apply = nullptr;
  QPushButton* m_cancel = nullptr;
  CPanelQuery* m_load = nullptr;
  CPanelQuery* m_name = nullptr;
  CPanelQuery* m_save = nullptr;
  QString m_imagePath;
  QString m_imageType;
};
