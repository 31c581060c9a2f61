#pragma once

#include "agent/panels/FavoriteData.h"
#include "agent/panels/FavoriteWeb.h"
#include "agent/panels/PanelPage.h"
#include "platform/WindowDirectory.h"

#include <QList>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class CListPanel;
class CPanelQuery;
class CSkinCombo;
class CSwitchManager;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

// Page 2 of the standby panel (window 9): the agent's favorite web addresses, the file box and
// the three short-message lists, all kept on the service. A drop list chooses the kind; add,
// edit and delete work where the kind allows them. Keyboard: Delete removes the selected item,
// Enter opens it (an address) or edits it (a short message), F2 edits it.
class CFavoriteWnd : public CPanelPage, public hv::MessageTarget {
  Q_OBJECT
 public:
  // Test input (HV_TEST_INPUT=1 only): wParam points at a command line, see RunTestCommand.
  static constexpr unsigned kTestCommand = 0x0400 + 17100;

  explicit CFavoriteWnd(QWidget* parent = nullptr);
  ~CFavoriteWnd() override;

  intptr_t PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  int CurrentKind() const { return m_kind; }
  QList<int> Offered() const { return m_offered; }
  CListPanel* List(int kind) const { return m_lists[kind]; }
  const QList<hv::favorites::Item>& Items() const { return m_items; }
  // The file chooser (a dialog of the desktop unless a test sets another).
  using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;
  void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
  // Where the lists come from (the service unless a test sets another); runs on a worker.
  using ListFetcher = std::function<hv::favorites::ListResult(int kind)>;
  void SetListFetcher(ListFetcher fetcher) { m_fetch = std::move(fetcher); }

  void ChooseKind(int kind);
  void Add();
  void Edit();
  void Delete();
  void Open(int row);
  void Reload();
  bool Uploading() const { return m_upload != nullptr; }
  void CancelUpload();

  // "kind <n>", "select <row>", "fill <first>\t<second>" (the next add or edit dialog is filled
  // with these and saved as if typed), "file <path>" (the next file choice), "key <Delete|
  // Return|F2>", "cancel" (the open dialog). Returns 1 when understood.
  int RunTestCommand(const QString& line);

 protected:
  void Initialize() override;
  void RecalcLayout(int width, int height) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillKinds();
  void ShowKind(int kind);
  void UpdateButtons();
  void ListAnswered(const QVariant& result);
  int SelectedRow() const;
  void StartUpload(const QString& path);
  void UploadEnded(const QVariant& result);
  void Message(const QString& text, int style);
  void OpenDialog(int row);

  CSkinCombo* m_combo = nullptr;
  QLabel* m_title = nullptr;
  QLabel* m_description = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_edit = nullptr;
  QPushButton* m_delete = nullptr;
  CListPanel* m_lists[hv::favorites::kKindCount] = {};
  QWidget* m_progressRow = nullptr;
  QLabel* m_progressText = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_cancel = nullptr;
  CSwitchManager* m_switch = nullptr;
  CPanelQuery* m_query = nullptr;
  CPanelQuery* m_action = nullptr;
  QList<int> m_offered;
  int m_kind = -1;
  int m_titleVariant = 0;
  QList<hv::favorites::Item> m_items;
  QThread* m_upload = nullptr;
  std::shared_ptr<std::atomic<bool>> m_uploadCancel;
  FileChooser m_chooseFile;
  ListFetcher m_fetch;
  // Test input: what the next dialog or file choice gets.
  QString m_testFill;
  QString m_testFile;
};

namespace hv::favorites {
// The chat program's request (message 18099): on a worker of its own, reads the short messages
// (shortMessages) or the favorite addresses and writes them into Kxshortcut.ini.
void StartChatRequest(bool shortMessages);
// The same, on the caller's thread; whether the file was written.
bool AnswerChatRequest(bool shortMessages);
}  // namespace hv::favorites
