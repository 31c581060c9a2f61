/*
 * The favorites page: a drop list picks one of the kinds that the login permissions offer, the
 * matching list panel is shown and filled from the service, and the add, edit and delete buttons
 * follow the kind and the selected item. Service calls never run on the window thread: lists go
 * through CPanelQuery, saves and deletes through RunWorker, uploads through a thread of their own,
 * and each result is queued back and dropped once the page is gone. m_items mirrors the shown list
 * row for row, so one row index serves both. Test commands drive the same paths, and the chat
 * program's request is answered apart from the page by writing the fetched list into the shortcut
 * file.
 */
#include "agent/panels/FavoriteWnd.h"

#include "agent/control/MainControl.h"
#include "agent/control/ShortcutFile.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/FavoriteDialog.h"
#include "agent/panels/FavoriteWeb.h"
#include "agent/panels/PanelAddress.h"
#include "agent/panels/PanelDialog.h"
#include "agent/panels/PanelQuery.h"
#include "agent/web/AgentWeb.h"
#include "common/TextFormat.h"
#include "platform/WindowMessages.h"
#include "skin/Controls.h"
#include "skin/Effects.h"
#include "skin/ListPanel.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

using namespace hv::favorites;

// Lets ListResult and UploadResult travel inside a QVariant across the queued hand-offs from the
// workers.
Q_DECLARE_METATYPE(hv::favorites::ListResult)
Q_DECLARE_METATYPE(hv::favorites::UploadResult)

namespace {

// Styles handed to PostMessageBox through Message.
constexpr int kError = 0x10;
constexpr int kInformation = 0x40;
// Control id given to the kind drop list.
constexpr int kComboId = 3050;

// Runs job on a worker thread and hands its result to done on the window thread, unless the
// page is gone by then.
void RunWorker(QObject* owner, std::function<QVariant()> job, std::function<void(const QVariant&)> done) {
  // A guarded pointer, checked on the window thread where owner is deleted, so done is skipped
  // when the page went away while the job ran.
  QPointer<QObject> self(owner);
  // The result is queued to qApp rather than to owner, so the lambda still runs after owner is
  // destroyed and then finds self null.
  QThread* worker = QThread::create([job = std::move(job), done = std::move(done), self] {
    QVariant result = job();
    QMetaObject::invokeMethod(
        qApp, [self, done, result = std::move(result)] { if (self) done(result); }, Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("FavoriteWorker"));
  // The thread deletes itself once the job returns; no one keeps the pointer.
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start(QThread::HighestPriority);
}

// Copies the login values the kind list depends on; remoteMobile becomes -1 when the login answer
// did not give it.
Permissions LoginPermissions() {
  const LoginValues& v = AfxWeb().Values();
  Permissions p;
  p.configAgent = v.configAgent;
  p.remoteMobile = v.remoteMobileGiven ? v.remoteMobile : -1;
  p.mobileNumberSupport = v.mobileNumberSupport;
  p.remoteCam = v.remoteCam;
  p.remoteCtrl = v.remoteCtrl;
  return p;
}

}  // namespace

// Registers as the favorite window so the main control routes its messages here; the destructor
// unregisters.
CFavoriteWnd::CFavoriteWnd(QWidget* parent) : CPanelPage(parent), hv::MessageTarget(this) {
  setObjectName(QStringLiteral("FavoritePage"));
  setAccessibleName(Text("IDS_FAVORITE2"));
  if (CMainControl* ctl = AfxMainControl()) ctl->RegisterWindow(enWndFavorite, this);
}

CFavoriteWnd::~CFavoriteWnd() {
  if (CMainControl* ctl = AfxMainControl()) ctl->Windows().UnregisterWindow(enWndFavorite, this);
  // The upload worker is told to stop and given a few seconds; it holds its own cancel flag.
  if (m_uploadCancel) *m_uploadCancel = true;
  // Waits at most three seconds; the flag is seen at the worker's next progress callback, and a
  // result it still posts finds self null and is dropped.
  if (QThread* t = m_upload) t->wait(3000);
}

// Builds every child once; RecalcLayout returns early until m_combo exists. One hidden list panel
// per kind is made up front, and ShowKind only switches which one is visible.
void CFavoriteWnd::Initialize() {
  m_title = new QLabel(Text("IDS_FAVORITE2"), this);
  m_title->setObjectName(QStringLiteral("PageTitle"));
  m_title->setProperty("role", QStringLiteral("heading"));
  m_title->setAccessibleName(m_title->text());
  m_description = new QLabel(this);
  m_description->setObjectName(QStringLiteral("FavoriteDescription"));
  m_description->setProperty("role", QStringLiteral("subtle"));
  m_description->setWordWrap(true);
  m_combo = new CSkinCombo(kComboId, this);
  m_combo->setObjectName(QStringLiteral("FavoriteKind"));
  m_combo->setAccessibleName(Text("IDS_FAVORITE2"));
  // An index outside m_offered and a reselect of the shown kind are ignored; FillKinds and
  // ShowKind block this signal while they set the selection themselves.
  connect(m_combo, &CSkinCombo::selectionChanged, this, [this](int, int index) {
    if (index >= 0 && index < m_offered.size() && m_offered[index] != m_kind) ShowKind(m_offered[index]);
  });
  auto makeButton = [this](const char* key, const QString& glyph, const QString& name) {
    auto* b = new QPushButton(glyph, this);
    b->setObjectName(name);
    b->setToolTip(Text(key));
    b->setAccessibleName(Text(key));
    b->setProperty("role", QStringLiteral("icon"));
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
  };
  m_add = makeButton("IDS_ADD", QStringLiteral("+"), QStringLiteral("FavoriteAdd"));
  m_edit = makeButton("IDS_EDIT", QStringLiteral("✎"), QStringLiteral("FavoriteEdit"));
  m_delete = makeButton("IDS_DELETE", QStringLiteral("✕"), QStringLiteral("FavoriteDelete"));
  connect(m_add, &QPushButton::clicked, this, &CFavoriteWnd::Add);
  connect(m_edit, &QPushButton::clicked, this, &CFavoriteWnd::Edit);
  connect(m_delete, &QPushButton::clicked, this, &CFavoriteWnd::Delete);
  for (int kind = 0; kind < kKindCount; ++kind) {
    const KindInfo& k = Info(kind);
    auto* list = new CListPanel(this);
    list->setObjectName(QStringLiteral("FavoriteList%1").arg(kind));
    list->setAccessibleName(Text(k.comboKey));
    list->SetColumns({{Text(k.firstColumnKey), k.firstWidth}, {Text(k.secondColumnKey), k.secondWidth}});
    list->SetEmptyText(Text("IDS_MSG_LIST_NOT_YET"));
    list->hide();
    connect(list, &CListPanel::selectionChanged, this, &CFavoriteWnd::UpdateButtons);
    // An activated row opens an address or edits a short message; file box rows do nothing.
    connect(list, &CListPanel::rowActivated, this, [this](int row) {
      if (m_kind == KindUrl) Open(row);
      else if (IsMessageKind(m_kind)) Edit();
    });
    // The list's remove request goes through Delete, which checks the kind and the item itself.
    connect(list, &CListPanel::rowRemoveRequested, this, [this](int) { Delete(); });
    // The filter is installed on every kind's view; eventFilter acts only on the current kind's.
    list->View()->installEventFilter(this);  // F2 edits
    m_lists[kind] = list;
  }

  m_progressRow = new QWidget(this);
  m_progressRow->setObjectName(QStringLiteral("FavoriteProgressRow"));
  auto* row = new QHBoxLayout(m_progressRow);
  row->setContentsMargins(0, 0, 0, 0);
  m_progressText = new QLabel(m_progressRow);
  m_progressText->setProperty("role", QStringLiteral("subtle"));
  m_progress = new QProgressBar(m_progressRow);
  m_progress->setObjectName(QStringLiteral("FavoriteProgress"));
  m_progress->setAccessibleName(Text("IDS_MSG_UPLOADING"));
  // Holds the whole percent computed in the upload callback.
  m_progress->setRange(0, 100);
  m_progress->setTextVisible(false);
  m_cancel = new QPushButton(Text("IDS_CANCEL"), m_progressRow);
  m_cancel->setObjectName(QStringLiteral("FavoriteCancelUpload"));
  m_cancel->setAccessibleName(Text("IDS_CANCEL"));
  connect(m_cancel, &QPushButton::clicked, this, &CFavoriteWnd::CancelUpload);
  row->addWidget(m_progressText, 2);
  row->addWidget(m_progress, 3);
  row->addWidget(m_cancel);
  // RecalcLayout sets its visibility from m_upload, so it shows only while an upload runs.
  m_progressRow->hide();

  for (QWidget* w : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_description),
                     static_cast<QWidget*>(m_combo)})
    w->show();
  // Overlay that animates between grabs of two lists; it hides itself when the animation finishes.
  m_switch = new CSwitchManager(this);
  m_switch->setObjectName(QStringLiteral("FavoriteSlide"));
  m_switch->hide();
  connect(m_switch, &CSwitchManager::finished, m_switch, &QWidget::hide);
  m_query = new CPanelQuery(this);
  // Answers of the loads started by Reload arrive here; the query id is not used.
  connect(m_query, &CPanelQuery::answered, this, [this](quint64, const QVariant& r) { ListAnswered(r); });
  setTabOrder(m_combo, m_add);
  setTabOrder(m_add, m_edit);
  setTabOrder(m_edit, m_delete);
}

void CFavoriteWnd::RecalcLayout(int width, int height) {
  if (!m_combo) return;
  constexpr int kMargin = 20, kButton = 26, kStep = 30;
  m_title->setGeometry(kMargin, 8, width - 2 * kMargin, 24);
  m_description->setGeometry(kMargin, 30, width - 2 * kMargin, 20);
  // The combo leaves room for three button steps and a 5-pixel gap, bounded to 120..325. Example:
  // width 400 gives 400 − 40 − 90 − 5 = 265.
  const int comboWidth = qMax(120, qMin(325, width - 2 * kMargin - 3 * kStep - 5));
  m_combo->setGeometry(kMargin, 52, comboWidth, 26);
  const int x0 = kMargin + comboWidth + 5;
  // The buttons the kind offers stand side by side.
  int x = x0;
  // Hidden buttons still get a geometry but take no step, so the visible ones stay side by side
  // from x0.
  for (QPushButton* b : {m_add, m_edit, m_delete}) {
    b->setGeometry(x, 52, kButton, kButton);
    if (!b->isHidden()) x += kStep;
  }
  const bool progress = m_upload != nullptr;
  // While an upload runs the lists stop 52 pixels above the bottom to leave room for the progress
  // row at height − 44; otherwise 16. The lists keep at least 40 pixels.
  const int bottom = height - (progress ? 52 : 16);
  for (CListPanel* l : m_lists) l->setGeometry(kMargin, 96, width - 2 * kMargin, qMax(40, bottom - 96));
  m_progressRow->setGeometry(kMargin, height - 44, width - 2 * kMargin, 32);
  m_progressRow->setVisible(progress);
}

intptr_t CFavoriteWnd::PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  Create();
  switch (msg) {
    case hv::WM_PAGE_ACTIVATED:
      // Every activation reads the permissions again, rebuilds the kind list and reloads the shown
      // kind.
      FillKinds();
      return 1;
    case hv::WM_PAGE_DEACTIVATING:
      return 1;
    case hv::WM_CLEAR_PANELS:
      // Both the model and every panel are cleared so m_items and the rows stay in step.
      m_items.clear();
      for (CListPanel* l : m_lists) l->DeleteAllItems();
      return 1;
    case hv::WM_FAVORITE_FORWARD:
      // wParam 1 asks for the short messages, any other value for the favorite addresses; the
      // answer goes to the shortcut file, not to the page.
      StartChatRequest(wParam == 1);
      return 1;
    default:
      return CPanelPage::PageMessage(msg, wParam, lParam);
  }
}

intptr_t CFavoriteWnd::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // The test command carries a QString pointer in wParam; a null pointer answers 0. Every other
  // message goes to PageMessage.
  if (msg == kTestCommand) {
    const auto* line = reinterpret_cast<const QString*>(wParam);
    return line ? RunTestCommand(*line) : 0;
  }
  return PageMessage(msg, wParam, lParam);
}

void CFavoriteWnd::FillKinds() {
  const int previous = m_kind;
  m_offered = OfferedKinds(LoginPermissions());
  // Blocks selectionChanged while the combo is refilled, so the rebuild does not call ShowKind.
  const QSignalBlocker block(m_combo);
  m_combo->ResetContent();
  for (int kind : m_offered) m_combo->AddString(Text(Info(kind).comboKey));
  HVLOG(0, "CFavoriteWnd : %d kind(s) offered (CONFIG_AGENT %d)", int(m_offered.size()), AfxWeb().Values().configAgent);
  if (m_offered.isEmpty()) {
    m_kind = -1;
    for (CListPanel* l : m_lists) l->hide();
    m_description->setText(Text("IDS_MSG_LIST_NOT_YET"));
    UpdateButtons();
    return;
  }
  // Keeps the kind shown before when it is still offered, otherwise the first offered kind.
  // Resetting m_kind first gives ShowKind no previous list, so a refill plays no slide even when
  // the kind stays.
  const int kind = m_offered.contains(previous) ? previous : m_offered.first();
  m_kind = -1;
  ShowKind(kind);
}

void CFavoriteWnd::ChooseKind(int kind) {
  const int index = int(m_offered.indexOf(kind));
  // Only an offered kind can be chosen; any other leaves the page as it is.
  if (index >= 0) m_combo->SetCurSel(index);  // selectionChanged shows it
}

void CFavoriteWnd::ShowKind(int kind) {
  // The lists slide from the old kind to the new one (left or right as in the drop list).
  CListPanel* from = m_kind >= 0 ? m_lists[m_kind] : nullptr;
  // A slide needs a visible previous list, a visible page and the overlay; the old list is grabbed
  // before the lists are swapped.
  const bool slide = from && from->isVisible() && isVisible() && m_switch;
  const QPixmap before = slide ? from->grab() : QPixmap();
  // 1 when the new kind stands after the old one in the drop list, else -1; from no kind,
  // indexOf(-1) is -1, so the direction is 1.
  const int direction = m_offered.indexOf(kind) > m_offered.indexOf(m_kind) ? 1 : -1;
  m_kind = kind;
  {
    // Blocked so setting the combo here does not call ShowKind again through selectionChanged.
    const QSignalBlocker block(m_combo);
    m_combo->SetCurSel(int(m_offered.indexOf(kind)));
  }
  for (int k = 0; k < kKindCount; ++k) m_lists[k]->setVisible(k == kind);
  m_description->setText(Text(Info(kind).descriptionKey));
  // Add and delete exist for addresses and the file box only, edit for every kind but the file
  // box.
  m_add->setVisible(kind == KindUrl || kind == KindFile);
  m_delete->setVisible(kind == KindUrl || kind == KindFile);
  m_edit->setVisible(kind != KindFile);
  // The layout is redone before the new list is grabbed, so its geometry and the button row are
  // current.
  RecalcLayout(width(), height());
  if (slide) {
    m_switch->setGeometry(m_lists[kind]->geometry());
    m_switch->show();
    m_switch->raise();
    m_switch->Switch(before, m_lists[kind]->grab(), direction);
  }
  HVLOG(0, "CFavoriteWnd : kind %d shown", kind);
  // Every shown kind is fetched again; nothing is kept per kind.
  Reload();
}

void CFavoriteWnd::Reload() {
  if (m_kind < 0) return;
  m_items.clear();
  // Clearing first keeps a selection from pointing into stale items while the fetch runs.
  m_lists[m_kind]->DeleteAllItems();
  UpdateButtons();
  const int kind = m_kind;
  // A newer load supersedes the running one: its answer is never delivered.
  ListFetcher fetch = m_fetch ? m_fetch : ListFetcher([](int k) { return FetchList(k); });
  // m_titleVariant (2 after a save, 1 for a delete, 0 otherwise) goes along with the query, or -1
  // while the program is closing.
  m_query->Run([kind, fetch] { return QVariant::fromValue(fetch(kind)); }, IsClosing() ? -1 : m_titleVariant);
}

void CFavoriteWnd::ListAnswered(const QVariant& result) {
  // Reset on every answer, so the next plain Reload passes 0.
  m_titleVariant = 0;
  const ListResult r = result.value<ListResult>();
  // The page may have lost all its kinds while the fetch ran.
  if (m_kind < 0) return;
  if (!r.ok || r.answer.refused) {
    // The list stays empty; a refusal is the service's word and needs no box.
    HVLOG(3, "CFavoriteWnd : list of kind %d not read (answer %d, refused %d)", m_kind, r.ok ? 1 : 0,
          r.answer.refused ? 1 : 0);
    return;
  }
  // Rows are inserted in m_items order, so row i is m_items[i]; for the file box the second value
  // is a size and is shown through FileSizeText.
  m_items = r.answer.items;
  CListPanel* list = m_lists[m_kind];
  list->DeleteAllItems();
  for (const Item& i : m_items)
    list->InsertItem(list->ItemCount(), {i.first, m_kind == KindFile ? FileSizeText(i.second) : i.second});
  HVLOG(0, "CFavoriteWnd : %d item(s) of kind %d listed", int(m_items.size()), m_kind);
  UpdateButtons();
}

// The first selected row, or -1 with no kind, no selection, or a row m_items does not hold.
int CFavoriteWnd::SelectedRow() const {
  if (m_kind < 0) return -1;
  const QList<int> rows = m_lists[m_kind]->GetSelectItems();
  const int row = rows.isEmpty() ? -1 : rows.first();
  return row < m_items.size() ? row : -1;
}

void CFavoriteWnd::UpdateButtons() {
  if (!m_add) return;
  const int row = SelectedRow();
  // A running upload disables Add for every kind and Delete for the file box.
  const bool busy = m_upload != nullptr;
  m_add->setEnabled(m_kind >= 0 && !busy);
  // With no selection Edit and Delete are disabled; their visibility stays as ShowKind set it.
  if (row < 0) {
    m_edit->setEnabled(false);
    m_delete->setEnabled(false);
    return;
  }
  const Item& item = m_items[row];
  // Addresses follow the item's editEnabled for both buttons; the file box sets only Delete, since
  // Edit is hidden there; short messages are always editable.
  switch (m_kind) {
    case KindUrl:
      m_edit->setEnabled(item.editEnabled != 0);
      m_delete->setEnabled(item.editEnabled != 0);
      break;
    case KindFile:
      m_delete->setEnabled(item.editEnabled != 0 && !busy);
      break;
    default:
      m_edit->setEnabled(true);
  }
}

void CFavoriteWnd::Message(const QString& text, int style) {
  // Without a main control no box is shown.
  if (CMainControl* ctl = AfxMainControl()) ctl->PostMessageBox(text, style);
}

void CFavoriteWnd::Add() {
  if (m_kind == KindUrl) {
    OpenDialog(-1);
    return;
  }
  // Short messages have no add, and a second upload is refused while one runs.
  if (m_kind != KindFile || m_upload) return;
  QString title = Text("IDS_MSG_SELECT_FILE_TO_TRANSFER");
  // The prompt serves as the dialog title without its final full stop.
  if (title.endsWith(QLatin1Char('.'))) title.chop(1);
  QString path;
  // A test's path is used once, then a chooser set by SetFileChooser, then the desktop dialog; an
  // empty path (a cancelled choice) ends here.
  if (!m_testFile.isEmpty()) {
    path = m_testFile;
    m_testFile.clear();
  } else if (m_chooseFile) {
    path = m_chooseFile(this, title, Text("IDS_ALL_FIILES"));
  } else {
    path = QFileDialog::getOpenFileName(this, title, QString(), Text("IDS_ALL_FIILES") + QStringLiteral(" (*)"));
  }
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  const qint64 limit = AfxWeb().Values().maxFileUploadSize;
  // Name, size and the login's limit are judged before anything is sent, and each refusal shows
  // its own error box.
  switch (CheckUpload(info.fileName(), info.size(), limit)) {
    case UploadCheck::UnsupportedType:
      Message(Text("IDS_MSG_NOT_SUPPORTED_FILE_FORMAT"), kError);
      return;
    case UploadCheck::NotAllowed:
      Message(Text("IDS_MSG_CANNOT_DOWNLOAD_FILE_FOLDER"), kError);
      return;
    case UploadCheck::TooLarge:
      // The limit is shown in MiB through LimitMiB.
      Message(hv::FormatText(Text("IDS_MSG_UPLOAD_FILE_SIZE_EXCEED"), {QString::number(LimitMiB(limit))}), kError);
      return;
    case UploadCheck::Ok:
      break;
  }
  StartUpload(path);
}

void CFavoriteWnd::StartUpload(const QString& path) {
  // A fresh flag for each upload, shared by the page, the worker and its callback; the destructor
  // and CancelUpload set it.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  m_uploadCancel = cancel;
  m_progress->setValue(0);
  m_progressText->setText(QStringLiteral("%1: %2").arg(Text("IDS_MSG_UPLOADING"), QFileInfo(path).fileName()));
  m_progressText->setToolTip(path);
  QPointer<CFavoriteWnd> self(this);
  // The last percent sent, so the bar gets a queued update only when the whole percent changes,
  // not on every callback.
  auto lastPercent = std::make_shared<int>(-1);
  QThread* worker = QThread::create([path, cancel, self, lastPercent] {
    const UploadResult r = UploadFile(path, [cancel, self, lastPercent](qint64 done, qint64 total) {
      // Example: 3 MiB of 12 MiB sent gives 25; a total of 0 gives 0, and every value is bounded
      // to 0..100.
      const int percent = total > 0 ? int(qBound(qint64(0), done * 100 / total, qint64(100))) : 0;
      if (percent != *lastPercent) {
        *lastPercent = percent;
        QMetaObject::invokeMethod(
            qApp, [self, percent] { if (self && self->m_progress) self->m_progress->setValue(percent); },
            Qt::QueuedConnection);
      }
      // Returning false stops the transfer on a cancel or when the program is closing.
      return !cancel->load() && !IsClosing();
    });
    // The result reaches UploadEnded on the window thread unless the page was destroyed.
    QMetaObject::invokeMethod(
        qApp, [self, r] { if (self) self->UploadEnded(QVariant::fromValue(r)); }, Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("FavoriteUpload"));
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  // m_upload marks the page busy: the layout, the buttons and the guards in Add and Delete read it
  // until UploadEnded clears it.
  m_upload = worker;
  HVLOG(0, "CFavoriteWnd : upload of %s started", qUtf8Printable(QFileInfo(path).fileName()));
  worker->start(QThread::HighestPriority);
  // The layout now shows the progress row and shortens the lists; Cancel gets the focus.
  RecalcLayout(width(), height());
  UpdateButtons();
  m_cancel->setFocus();
}

void CFavoriteWnd::CancelUpload() {
  // Only the flag is set; the worker sees it at its next progress callback, and UploadEnded then
  // ends the busy state.
  if (!m_uploadCancel) return;
  *m_uploadCancel = true;
  HVLOG(0, "CFavoriteWnd : upload cancelled by the agent");
}

void CFavoriteWnd::UploadEnded(const QVariant& result) {
  const UploadResult r = result.value<UploadResult>();
  // Cleared first, so the layout and buttons return to idle whatever the outcome.
  m_upload = nullptr;
  m_uploadCancel.reset();
  RecalcLayout(width(), height());
  UpdateButtons();
  HVLOG(0, "CFavoriteWnd : upload ended (posted %d, cancelled %d, RETCODE %d, TOTALUPLOADCAPACITY %lld)",
        r.posted ? 1 : 0, r.cancelled ? 1 : 0, r.code, static_cast<long long>(r.totalCapacity));
  // A cancelled upload ends without a box.
  if (r.cancelled) return;
  // A posted answer carrying a capacity of at least 1 MiB is reported as over the total size
  // before the code is looked at, e.g. 52428800 bytes shows 50; anything under 1048576 counts as 0
  // and falls through.
  const qint64 fullMiB = r.totalCapacity / 1048576;
  if (r.posted && fullMiB > 0) {
    Message(hv::FormatText(Text("IDS_MSG_UPLOAD_TOTAL_SIZE_EXCEED"), {QString::number(fullMiB)}), kInformation);
    return;
  }
  // Code 100 is a saved upload and reloads the list; any other outcome, including no answer, shows
  // the sending error.
  if (r.posted && r.code == 100) {
    m_titleVariant = 2;
    Reload();
    return;
  }
  Message(Text("IDS_NETWORK_ERROR_DATA_SENDING_FAIL"), kInformation);
}

void CFavoriteWnd::Edit() {
  if (m_kind == KindFile || m_kind < 0) return;
  const int row = SelectedRow();
  if (row < 0) return;
  // An address the service marks not editable is left alone even when reached by F2.
  if (m_kind == KindUrl && m_items[row].editEnabled == 0) return;
  OpenDialog(row);
}

void CFavoriteWnd::OpenDialog(int row) {
  const int kind = m_kind;
  const bool message = IsMessageKind(kind);
  // row -1 opens an empty add dialog; otherwise the item is copied, so the dialog keeps its values
  // if m_items changes meanwhile.
  const Item item = row >= 0 ? m_items[row] : Item();
  CDlgBaseFavoriteAdd dlg(message, Text(row >= 0 ? "IDS_EDIT" : "IDS_ADD"), window());
  if (row >= 0) dlg.SetFields(item.first, item.second);
  // The save runs on a worker; the dialog waits for its outcome and stays open on a refusal.
  dlg.SetSave([this, kind, id = item.id](const QString& first, const QString& second,
                                         CDlgBaseFavoriteAdd::SaveOutcome done) {
    RunWorker(
        this,
        [kind, id, first, second] {
          const SaveResult r = SaveItem(kind, id, first, second);
          // The dialog gets the service's code, or kNotSent when no answer came.
          return QVariant(r.posted ? r.code : CDlgBaseFavoriteAdd::kNotSent);
        },
        [done](const QVariant& outcome) { done(outcome.toInt()); });
  });
  if (!m_testFill.isEmpty()) {
    // Test input: the fields are typed (pasted) as the agent would, then Save is pressed.
    const QStringList parts = m_testFill.split(QLatin1Char('\t'));
    m_testFill.clear();
    // A zero timer runs this once the dialog's own loop runs inside ShowPanelDialog; dlg lives on
    // this frame until that returns.
    QTimer::singleShot(0, &dlg, [&dlg, parts] {
      auto type = [](QLineEdit* e, const QString& text) {
        // Empty values and read-only fields are skipped, leaving what SetFields put there.
        if (text.isEmpty() || e->isReadOnly()) return;
        e->setFocus();
        e->selectAll();
        e->insert(text);
        // Emitted so that handlers of user edits react as they would to typing.
        emit e->textEdited(e->text());
      };
      type(dlg.Fields()->First(), parts.value(0));
      type(dlg.Fields()->Second(), parts.value(1));
      dlg.Button(CBaseDialog::kButton1)->click();
    });
  }
  HVLOG(0, "CFavoriteWnd : %s dialog for kind %d", row >= 0 ? "edit" : "add", kind);
  // OK comes only after a save the dialog accepted; the list is then reloaded with m_titleVariant
  // 2.
  if (ShowPanelDialog(dlg) == skin::IDOK) {
    m_titleVariant = 2;
    Reload();
  }
}

void CFavoriteWnd::Delete() {
  if (m_kind != KindUrl && m_kind != KindFile) return;
  const int row = SelectedRow();
  // The same guards as UpdateButtons: a selected row, an editable item, and no file box delete
  // during an upload.
  if (row < 0 || m_items[row].editEnabled == 0 || (m_kind == KindFile && m_upload)) return;
  const int kind = m_kind;
  const QString id = m_items[row].id;
  // Stays 1 until the reload that follows a successful delete.
  m_titleVariant = 1;
  HVLOG(0, "CFavoriteWnd : delete of item %s (kind %d)", qUtf8Printable(id), kind);
  RunWorker(
      this, [kind, id] { return QVariant(DeleteItem(kind, id)); },
      [this, kind](const QVariant& ok) {
        // The list reloads only when the delete went through and the page still shows that kind;
        // otherwise m_titleVariant is reset and no box is shown.
        if (ok.toBool() && kind == m_kind) Reload();
        else m_titleVariant = 0;
      });
}

void CFavoriteWnd::Open(int row) {
  // Only addresses open; the address is trimmed and handed to OpenServicePage with a caller tag.
  if (m_kind != KindUrl || row < 0 || row >= m_items.size()) return;
  hv::panels::OpenServicePage(m_items[row].second.trimmed(), "CFavoriteWnd::Open");
}

bool CFavoriteWnd::eventFilter(QObject* watched, QEvent* event) {
  // F2 on the current kind's view is consumed and edits; other keys and views pass on.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2 && m_kind >= 0 &&
      watched == m_lists[m_kind]->View()) {
    Edit();
    return true;
  }
  return CPanelPage::eventFilter(watched, event);
}

int CFavoriteWnd::RunTestCommand(const QString& line) {
  // The verb is the first word, the rest everything after the first space.
  const QString verb = line.section(QLatin1Char(' '), 0, 0);
  const QString rest = line.section(QLatin1Char(' '), 1);
  Create();
  if (verb == QLatin1String("kind")) {
    ChooseKind(rest.toInt());
    // Reports whether the kind is now shown, so a kind not offered answers 0.
    return m_kind == rest.toInt() ? 1 : 0;
  }
  if (verb == QLatin1String("select") && m_kind >= 0) {
    QTreeWidget* view = m_lists[m_kind]->View();
    // Selects a top-level row of the current list by index; 0 when there is no such row.
    QTreeWidgetItem* item = view->topLevelItem(rest.toInt());
    if (!item) return 0;
    view->setFocus();
    view->setCurrentItem(item);
    return 1;
  }
  if (verb == QLatin1String("fill")) {
    // An empty fill becomes a lone tab, which splits into two empty parts, so the dialog is saved
    // as SetFields left it.
    m_testFill = rest.isEmpty() ? QStringLiteral("\t") : rest;
    return 1;
  }
  if (verb == QLatin1String("file")) {
    m_testFile = rest;
    return 1;
  }
  if (verb == QLatin1String("key") && m_kind >= 0) {
    // Any name but Delete and F2 sends Return. The keys are queued so the command returns before
    // they act, since they may open a modal dialog.
    const int key = rest == QLatin1String("Delete") ? Qt::Key_Delete
                    : rest == QLatin1String("F2")   ? Qt::Key_F2
                                                    : Qt::Key_Return;
    QWidget* target = m_lists[m_kind]->View();
    QMetaObject::invokeMethod(
        target,
        [target, key] {
          QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
          QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
          QApplication::sendEvent(target, &press);
          QApplication::sendEvent(target, &release);
        },
        Qt::QueuedConnection);
    return 1;
  }
  if (verb == QLatin1String("cancel")) {
    // Deferred for the same reason: the dialog to cancel may open only after this returns.
    QTimer::singleShot(0, qApp, [] { CBaseDialog::CancelOpenDialogs(); });
    return 1;
  }
  return 0;
}

// --- the chat program's request ------------------------------------------------------------

namespace hv::favorites {

bool AnswerChatRequest(bool shortMessages) {
  // Short messages come from KindPcMessage; the other choice reads the favorite addresses.
  const int kind = shortMessages ? KindPcMessage : KindUrl;
  const QString key = QLatin1String(shortMessages ? hv::shortcut::kShortTextKey : hv::shortcut::kFavoriteTextKey);
  HVLOG(0, "==> CFavoriteWnd : chat request for %s", qUtf8Printable(key));
  QString value = QStringLiteral("result_nodata");
  const ListResult r = FetchList(kind);
  // A refusal writes nothing and returns false; a failed fetch or an empty list writes
  // result_nodata.
  if (r.ok && r.answer.refused) {
    HVLOG(3, "<== CFavoriteWnd : chat request refused by the service; %s not written", qUtf8Printable(key));
    return false;
  }
  if (r.ok && !r.answer.items.isEmpty()) value = ChatShortcutValue(r.answer.items);
  // The return value is whether WriteValue reports success.
  const bool written = hv::shortcut::WriteValue(key, value);
  HVLOG(0, "<== CFavoriteWnd : chat request answered (%d item(s))", int(r.answer.items.size()));
  return written;
}

void StartChatRequest(bool shortMessages) {
  // A thread tied to no page; it skips the request when the program is already closing.
  QThread* worker = QThread::create([shortMessages] {
    if (!IsClosing()) AnswerChatRequest(shortMessages);
  });
  worker->setObjectName(QStringLiteral("FavoriteChatRequest"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start(QThread::HighestPriority);
}

}  // namespace hv::favorites
