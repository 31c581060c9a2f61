/*
 * Builds and runs the support history page: Initialize lays out the range pickers, presets, filter
 * and list, then Search posts the range through m_listQuery on a worker and OnList takes the
 * answer back on the page. OnList or ShowRows store the rows in m_rows, FillList rebuilds the list
 * items and ApplyFilter hides the items the filter rejects. Each item carries its index into
 * m_rows, so m_rows must be cleared or replaced before the items are rebuilt, never left pointing
 * elsewhere. OpenRow posts the view request through m_viewQuery and OnView shows the detail or
 * transcript dialog, while m_emptyKey keeps the empty-state text that ApplyFilter reshows.
 */
#include "agent/panels/HistoryWnd.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/DlgHistory.h"
#include "agent/panels/PanelAddress.h"
#include "agent/panels/PanelDialog.h"
#include "agent/panels/PanelQuery.h"
#include "agent/panels/Transcript.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/WebQuery.h"
#include "platform/WindowMessages.h"
#include "skin/BaseDialog.h"
#include "skin/Controls.h"
#include "skin/ListPanel.h"
#include "skin/Skin.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using hv::panels::HistoryRow;

namespace {

// Answers that run long: a month of supports, a chat of thousands of lines. Larger answers are
// refused rather than cut.
constexpr int kLongAnswerUnits = 8 * 1024 * 1024;
constexpr int kLoggedRows = 50;  // rows named one by one in the log; the rest only counted

// What a list or view worker hands back to the page.
struct ListAnswer {
  // answered is false when no server gave any answer; rows is filled only for RETCODE 100, so a
  // refusal arrives with an empty list.
  bool answered = false;
  int retCode = 0;
  QList<HistoryRow> rows;
};

// chat decides which of detail and transcript is filled; type travels back so the detail dialog
// can pick its labels for that support kind.
struct ViewAnswer {
  int type = 0;
  bool chat = false;
  bool answered = false;
  int retCode = 0;
  hv::panels::HistoryDetail detail;
  hv::panels::HistoryChat transcript;
};

// One post with the fail-over over the alternate servers; the answer text when one came.
bool Post(const char* name, const char* urlKey, const QString& body, int answerUnits, QString& answer) {
  // A new query per call keeps the two workers from sharing query state; only the proxy is copied
  // from the shared web object.
  WebQuery q;
  q.TakeProxyFrom(AfxWeb());
  // Zero leaves the query's own answer size limit in place; the list and chat calls pass
  // kLongAnswerUnits.
  if (answerUnits > 0) q.SetAnswerUnits(answerUnits);
  q.SetBody(body);
  int status = 0;
  const QString key = QLatin1String(urlKey);
  // On failure the error is logged and answer is left untouched, so the worker sees false and
  // reports the call as unanswered.
  if (!q.PerformOverServers(AfxWeb(), name, [key] { return AfxWeb().Url(key); }, status)) {
    HVLOG(3, "%s Err = %s", name, qUtf8Printable(q.LastError()));
    return false;
  }
  answer = q.AnswerText();
  return true;
}

// The support kind's name of a row type; null for the types without one.
const char* TypeKey(int type) {
  // Types 3, 5 and any unknown type give null, so FillList sets neither tooltip nor accessible
  // text on their icon cell.
  switch (type) {
    case 1: return "IDS_CHAT";
    case 2: return "IDS_VIEWER";
    case 4: return "IDS_MOBILE_CONTROL";
    case 6: return "IDS_CAMERA_CONTROL";
    default: return nullptr;
  }
}

}  // namespace

// Lets the worker results travel inside the QVariant that CPanelQuery hands to OnList and OnView.
Q_DECLARE_METATYPE(ListAnswer)
Q_DECLARE_METATYPE(ViewAnswer)

CHistoryWnd::CHistoryWnd(QWidget* parent) : CPanelPage(parent) {
  setObjectName(QStringLiteral("HistoryPage"));
  setAccessibleName(Text("IDS_SUPPORT_HISTORY2"));
  // Separate queries let a detail fetch and a list search run side by side; Busy reports true
  // while either runs.
  m_listQuery = new CPanelQuery(this);
  m_viewQuery = new CPanelQuery(this);
  connect(m_listQuery, &CPanelQuery::answered, this, &CHistoryWnd::OnList);
  connect(m_viewQuery, &CPanelQuery::answered, this, &CHistoryWnd::OnView);
  Create();
}

CHistoryWnd::~CHistoryWnd() = default;

QPushButton* CHistoryWnd::MakeTextButton(const char* key, const QString& objectName) {
  auto* b = new CTextButton(Text(key), this);
  b->setObjectName(objectName);
  b->setAccessibleName(b->text());
  // Enter on the focused button presses it, as a click would.
  b->setAutoDefault(true);
  return b;
}

void CHistoryWnd::Initialize() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 14, 20, 14);
  v->setSpacing(10);

  auto* top = new QHBoxLayout();
  m_title = new QLabel(Text("IDS_SUPPORT_HISTORY2"), this);
  m_title->setObjectName(QStringLiteral("PageTitle"));
  m_title->setProperty("role", QStringLiteral("heading"));
  top->addWidget(m_title);
  top->addStretch(1);
  m_export = MakeTextButton("IDS_SAVE_AS_EXCEL", QStringLiteral("HistoryExport"));
  m_export->setProperty("controlId", kExportButton);
  m_export->setIcon(skin::Icon(2033));
  m_export->setToolTip(m_export->text());
  connect(m_export, &QPushButton::clicked, this, &CHistoryWnd::Export);
  top->addWidget(m_export);
  v->addLayout(top);

  auto* range = new QHBoxLayout();
  range->setSpacing(8);
  auto* period = new QLabel(Text("IDS_PERIOD"), this);
  range->addWidget(period);
  m_from = new CDatePicker(this);
  m_from->setObjectName(QStringLiteral("HistoryFrom"));
  m_from->setProperty("controlId", kFromPicker);
  m_from->setAccessibleName(Text("IDS_PERIOD") + QStringLiteral(" 1"));
  m_to = new CDatePicker(this);
  m_to->setObjectName(QStringLiteral("HistoryTo"));
  m_to->setProperty("controlId", kToPicker);
  m_to->setAccessibleName(Text("IDS_PERIOD") + QStringLiteral(" 2"));
  period->setBuddy(m_from);
  // Both pickers get the same format and width, and both send their keys through eventFilter so
  // Enter in either searches.
  for (CDatePicker* p : {m_from, m_to}) {
    p->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The whole date and the pop-up's arrow, in the language's font.
    p->setMinimumWidth(p->fontMetrics().horizontalAdvance(QStringLiteral("8888-88-88")) + 60);
    p->installEventFilter(this);
  }
  range->addWidget(m_from);
  range->addWidget(new QLabel(QStringLiteral("~"), this));
  range->addWidget(m_to);
  m_search = new QToolButton(this);
  m_search->setObjectName(QStringLiteral("HistorySearch"));
  m_search->setProperty("controlId", kSearchButton);
  m_search->setIcon(skin::Icon(2054));
  m_search->setIconSize(QSize(20, 20));
  m_search->setToolTip(Text("IDS_SEARCH") + QStringLiteral(" (F5)"));
  m_search->setAccessibleName(Text("IDS_SEARCH"));
  m_search->setFocusPolicy(Qt::StrongFocus);
  connect(m_search, &QToolButton::clicked, this, [this] { Search(); });
  range->addWidget(m_search);
  range->addStretch(1);
  v->addLayout(range);

  auto* narrow = new QHBoxLayout();
  narrow->setSpacing(4);
  const char* presetKeys[3] = {"IDS_HISTORY_TODAY", "IDS_HISTORY_7DAYS", "IDS_HISTORY_30DAYS"};
  for (int i = 0; i < 3; ++i) {
    m_presets[i] = MakeTextButton(presetKeys[i], QStringLiteral("HistoryPreset%1").arg(i));
    // A preset fills both pickers and fetches straight away, unlike a date typed by hand, which
    // waits for Search.
    connect(m_presets[i], &QPushButton::clicked, this, [this, i] {
      ApplyPreset(i);
      Search();
    });
    narrow->addWidget(m_presets[i]);
  }
  narrow->addStretch(1);
  m_filter = new CSkinEdit(0, this);
  m_filter->setObjectName(QStringLiteral("HistoryFilter"));
  m_filter->SetDefaultText(Text("IDS_HISTORY_FILTER"));
  m_filter->setAccessibleName(Text("IDS_HISTORY_FILTER"));
  m_filter->setClearButtonEnabled(true);
  m_filter->setMinimumWidth(170);
  // The filter's keys also pass through eventFilter: Escape clears it, Enter or Down moves to the
  // list.
  m_filter->installEventFilter(this);
  // Each change refilters only the rows already loaded; nothing is fetched.
  connect(m_filter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  narrow->addWidget(m_filter);
  v->addLayout(narrow);

  m_list = new CListPanel(this);
  m_list->setObjectName(QStringLiteral("HistoryList"));
  m_list->View()->setAccessibleName(Text("IDS_SUPPORT_HISTORY2"));
  m_list->View()->setIconSize(QSize(22, 22));
  // Column 0 has no header and holds the type icon; column 3 is the customer text whose tooltip
  // FillList sets.
  m_list->SetColumns({{QString(), 35},
                      {Text("IDS_COLUMN_START_TIME"), 145},
                      {Text("IDS_COLUMN_SUPPORT_TIME"), 85},
                      {Text("IDS_HISTORY_CUSTOMER"), 100}});
  connect(m_list, &CListPanel::rowActivated, this, &CHistoryWnd::OpenRow);
  connect(m_list, &CListPanel::rowRemoveRequested, this, &CHistoryWnd::RemoveRow);
  v->addWidget(m_list, 1);
  // Parented to the viewport so it sits over the list area, and transparent to the mouse so clicks
  // still reach the rows.
  m_noMatch = new QLabel(Text("IDS_MSG_HISTORY_NO_MATCH"), m_list->View()->viewport());
  m_noMatch->setObjectName(QStringLiteral("HistoryNoMatch"));
  m_noMatch->setProperty("role", QStringLiteral("subtle"));
  m_noMatch->setAlignment(Qt::AlignCenter);
  m_noMatch->setWordWrap(true);
  m_noMatch->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_noMatch->hide();
  // In the viewport's own layout beside the list's empty-state text: it follows the list's size.
  if (QLayout* overlay = m_list->View()->viewport()->layout()) overlay->addWidget(m_noMatch);

  // Tab walks the page top to bottom, left to right: export, both dates, search, the three
  // presets, filter, list.
  setTabOrder(m_export, m_from);
  setTabOrder(m_from, m_to);
  setTabOrder(m_to, m_search);
  setTabOrder(m_search, m_presets[0]);
  setTabOrder(m_presets[0], m_presets[1]);
  setTabOrder(m_presets[1], m_presets[2]);
  setTabOrder(m_presets[2], m_filter);
  setTabOrder(m_filter, m_list);
  // Focus given to the page lands in the start date.
  setFocusProxy(m_from);

  // The range opens on the last seven days; nothing is fetched until the agent asks.
  const QDateTime now = QDateTime::currentDateTime();
  // 604800 seconds is seven days, so the start picker shows the date one week before today and the
  // end picker today.
  SetRange(now.addSecs(-604800).date(), now.date());
  // Kept with the text so ApplyFilter shows the same hint again whenever the list has no items.
  m_emptyKey = QStringLiteral("IDS_MSG_HISTORY_SEARCH_HINT");
  m_list->SetEmptyText(Text("IDS_MSG_HISTORY_SEARCH_HINT"));
}

void CHistoryWnd::SetRange(const QDate& from, const QDate& to) {
  m_from->SetTime(from);
  m_to->SetTime(to);
}

QDate CHistoryWnd::From() const { return m_from->GetTime(); }
QDate CHistoryWnd::To() const { return m_to->GetTime(); }
bool CHistoryWnd::Busy() const { return m_listQuery->Busy() || m_viewQuery->Busy(); }

void CHistoryWnd::ApplyPreset(int preset) {
  const QDate today = QDate::currentDate();
  SetRange(hv::panels::PresetFrom(preset, today), today);
}

bool CHistoryWnd::Search() {
  const QDate from = From();
  const QDate to = To();
  if (to < from) {
    HVLOG(0, "CHistoryWnd::Search : the range ends before it begins");
    AfxMainControl()->PostMessageBox(Text("IDS_MSG_START_DATE_GUIDE"), skin::MB_ICONWARNING);
    return false;
  }
  // Rows go before the items, so no item is left holding an index into rows that are no longer
  // there; the "getting info" text stays until the answer arrives.
  m_rows.clear();
  m_list->DeleteAllItems();
  m_list->SetEmptyText(Text("IDS_MSG_GETTING_INFO"));
  // The body is built here on the page's thread and copied into the worker, which then touches no
  // page state.
  const QString body = hv::panels::HistoryListBody(AfxWeb().Encurid(), from, to);
  HVLOG(0, "==>CHistoryWnd::Search %s - %s", qUtf8Printable(hv::panels::HistoryDate(from)),
        qUtf8Printable(hv::panels::HistoryDate(to)));
  // A newer search replaces a running one: only the latest answer reaches the list.
  m_listQuery->Run([body] {
    ListAnswer a;
    QString text;
    a.answered = Post("CHistoryWnd::SearchThread", "URL_USE_HISTORY", body, kLongAnswerUnits, text);
    if (a.answered) {
      a.retCode = hv::panels::AnswerRetCode(text);
      // Only an accepted answer is parsed; any other RETCODE leaves rows empty for OnList to
      // report.
      if (a.retCode == 100) a.rows = hv::panels::ParseHistoryList(text);
    }
    return QVariant::fromValue(a);
  });
  return true;
}

// Both failure kinds show the same load-failure text in the list; only a refusal also shows the
// service's error for its RETCODE, and listShown fires in every case, with zero rows when none
// came.
void CHistoryWnd::OnList(quint64, const QVariant& result) {
  const ListAnswer a = result.value<ListAnswer>();
  m_rows.clear();
  if (!a.answered) {
    m_emptyKey = QStringLiteral("IDS_MSG_HISTORY_LOAD_FAIL");
  } else if (a.retCode != 100) {
    // A refusal is not an empty history: the list says so and the agent hears the reason.
    HVLOG(3, "CHistoryWnd::OnList : refused, RETCODE %d", a.retCode);
    m_emptyKey = QStringLiteral("IDS_MSG_HISTORY_LOAD_FAIL");
    AfxWeb().ShowServiceError(a.retCode, true);
  } else {
    m_rows = a.rows;
    m_emptyKey = QStringLiteral("IDS_MSG_NO_HISTORY");
  }
  FillList();
  HVLOG(0, "<==CHistoryWnd::OnList : %d rows (answered %d, RETCODE %d)", int(m_rows.size()), a.answered ? 1 : 0,
        a.retCode);
  emit listShown(int(m_rows.size()));
}

// Skips the query: the rows are taken as accepted, with the no-history text for an empty list.
void CHistoryWnd::ShowRows(const QList<HistoryRow>& rows) {
  m_rows = rows;
  m_emptyKey = QStringLiteral("IDS_MSG_NO_HISTORY");
  FillList();
}

void CHistoryWnd::FillList() {
  QTreeWidget* view = m_list->View();
  // Updates stay off while every item is rebuilt and come back on before the filter runs over the
  // new items.
  view->setUpdatesEnabled(false);
  m_list->DeleteAllItems();
  QHash<int, QIcon> icons;  // one icon per support type, shared by its rows
  for (int i = 0; i < m_rows.size(); ++i) {
    const HistoryRow& r = m_rows[i];
    QString customer = r.clientName;
    // A name "A" with phone "0101234" gives "A (0101234)"; an empty name gives just "0101234";
    // both empty leave the cell empty.
    if (!r.clientTel.isEmpty()) customer += customer.isEmpty() ? r.clientTel : QStringLiteral(" (%1)").arg(r.clientTel);
    // Row -1 appends; the returned position is used to reach the new item in the view.
    const int row = m_list->InsertItem(-1, {QString(), r.connectDt, r.supportTerm, customer});
    QTreeWidgetItem* item = view->topLevelItem(row);
    const int image = hv::panels::HistoryImage(r.type);
    if (image) {
      auto it = icons.find(image);
      // Each image is loaded once per fill; later rows of the same type reuse it.
      if (it == icons.end()) it = icons.insert(image, skin::Icon(image));
      item->setIcon(0, *it);
    }
    // The icon's meaning for a screen reader and as a tooltip.
    if (const char* kind = TypeKey(r.type)) {
      item->setToolTip(0, Text(kind));
      item->setData(0, Qt::AccessibleTextRole, Text(kind));
    }
    // The index into m_rows that ApplyFilter and OpenRow read back; it stays valid after RemoveRow
    // because m_rows is not changed there.
    item->setData(0, Qt::UserRole, i);
    item->setData(0, Qt::UserRole + 1, image);
    item->setToolTip(3, customer);
    // Only the first kLoggedRows rows are logged, so a long answer does not flood the log.
    if (row < kLoggedRows) HVLOG(0, "CHistoryWnd : row %d type %d image %d", row, r.type, image);
  }
  view->setUpdatesEnabled(true);
  ApplyFilter();
}

void CHistoryWnd::SetFilter(const QString& text) { m_filter->setText(text); }

void CHistoryWnd::ApplyFilter() {
  // The filter is created and connected before m_list exists, so a change that early has no list
  // to filter.
  if (!m_list) return;
  QTreeWidget* view = m_list->View();
  const QString filter = m_filter->text();
  int shown = 0;
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = view->topLevelItem(i);
    const int index = item->data(0, Qt::UserRole).toInt();
    // An index outside m_rows hides the item rather than reading past the loaded rows.
    const bool match = index >= 0 && index < m_rows.size() && hv::panels::RowMatches(m_rows[index], filter);
    item->setHidden(!match);
    if (match) ++shown;
  }
  if (view->topLevelItemCount() == 0) {
    // Only an empty list shows the text kept in m_emptyKey; the key is plain ASCII, hence the
    // Latin-1 conversion for Text.
    m_list->SetEmptyText(Text(m_emptyKey.toLatin1().constData()));
  }
  // The list's own empty state only covers a list without rows; a filter that hides every row
  // says so in the same place.
  const bool noMatch = view->topLevelItemCount() > 0 && shown == 0;
  m_noMatch->setVisible(noMatch);
  view->setAccessibleDescription(noMatch ? m_noMatch->text() : QString());
  // A hidden current item is dropped so the selection never rests on a row the agent cannot see.
  if (view->currentItem() && view->currentItem()->isHidden()) view->setCurrentItem(nullptr);
}

// Counts the items the filter left visible, not the loaded rows in m_rows.
int CHistoryWnd::VisibleRowCount() const {
  int n = 0;
  for (int i = 0; i < m_list->View()->topLevelItemCount(); ++i)
    if (!m_list->View()->topLevelItem(i)->isHidden()) ++n;
  return n;
}

// row is the item's position in the list, mapped back to m_rows through the stored index; hidden
// items and stale indexes open nothing.
void CHistoryWnd::OpenRow(int row) {
  QTreeWidgetItem* item = m_list->View()->topLevelItem(row);
  if (!item || item->isHidden()) return;
  const int index = item->data(0, Qt::UserRole).toInt();
  if (index < 0 || index >= m_rows.size()) return;
  // A copy, so the worker's request does not depend on m_rows after this point.
  const HistoryRow r = m_rows[index];
  // Type 1 opens the transcript; every other type opens the connection detail.
  const bool chat = r.type == 1;
  const QString body = hv::panels::HistoryViewBody(AfxWeb().Encurid(), r.sessionId);
  HVLOG(0, "==>CHistoryWnd::OpenRow %d (type %d, %s)", row, r.type, chat ? "transcript" : "detail");
  m_viewQuery->Run([body, chat, type = r.type] {
    ViewAnswer a;
    a.type = type;
    a.chat = chat;
    QString text;
    // A transcript may run long and gets the raised answer limit; a detail keeps the query's
    // default.
    a.answered = Post(chat ? "CHistoryWnd::ChatThread" : "CHistoryWnd::DetailThread", "URL_HISTORY_VIEW", body,
                      chat ? kLongAnswerUnits : 0, text);
    if (a.answered) {
      a.retCode = hv::panels::AnswerRetCode(text);
      if (a.retCode == 100) {
        if (chat)
          a.transcript = hv::panels::ParseHistoryChat(text);
        else
          a.detail = hv::panels::ParseHistoryDetail(text);
      }
    }
    return QVariant::fromValue(a);
  });
}

// A failed or refused answer shows only a message, so no dialog opens with values left over from
// an earlier row.
void CHistoryWnd::OnView(quint64, const QVariant& result) {
  const ViewAnswer a = result.value<ViewAnswer>();
  if (!a.answered) {
    // Never the previous support's values under this one's title.
    AfxMainControl()->PostMessageBox(Text("IDS_MSG_HISTORY_LOAD_FAIL"), skin::MB_ICONERROR);
    return;
  }
  if (a.retCode != 100) {
    HVLOG(3, "CHistoryWnd::OnView : refused, RETCODE %d", a.retCode);
    AfxWeb().ShowServiceError(a.retCode, true);
    return;
  }
  CBaseDialog dialog(window());
  dialog.SetButtonText(Text("IDS_OK2"));
  if (a.chat) {
    dialog.setObjectName(QStringLiteral("HistoryChatDialog"));
    dialog.SetTitle(Text("IDS_CHAT_SUPPORT_HISTORY"));
    auto* content = new CDlgHistoryChat(a.transcript);
    dialog.SetContent(content);
    // Focus goes into the transcript so it can be scrolled by keyboard at once.
    content->View()->setFocus();
    HVLOG(0, "CHistoryWnd::ShowChat : %d chat lines", int(a.transcript.lines.size()));
  } else {
    dialog.setObjectName(QStringLiteral("HistoryDetailDialog"));
    dialog.SetTitle(Text("IDS_SUPPORT_DETAIL"));
    dialog.SetContent(new CDlgHistory(a.type, a.detail));
    HVLOG(0, "CHistoryWnd::ShowDetail : %d lines, ninth %s", hv::panels::kDetailLines,
          hv::panels::NinthLabelKey(a.type));
  }
  ShowPanelDialog(dialog);
}

// After the item goes, ApplyFilter updates the no-match label and, when the last item was removed,
// shows the text kept in m_emptyKey; Rows() still returns the removed row.
void CHistoryWnd::RemoveRow(int row) {
  QTreeWidgetItem* item = m_list->View()->topLevelItem(row);
  if (!item) return;
  // Only the list's row goes; the loaded rows keep their indexes for the rows that stay.
  m_list->DeleteItem(row);
  ApplyFilter();
}

// Sends the pickers' dates as they stand, whether or not a search was run with them; without an
// export address from the service nothing opens.
void CHistoryWnd::Export() {
  const QString base = AfxWeb().Url(QStringLiteral("URL_HISTORY_EXCEL"));
  if (base.isEmpty()) {
    HVLOG(3, "HistoryExcel : the service named no address");
    return;
  }
  hv::panels::OpenServicePage(hv::panels::HistoryExcelAddress(base, AfxWeb().Encurid(), From(), To()),
                              "HistoryExcel");
}

// Returning true consumes the key so the focused control does not also act on it.
bool CHistoryWnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (enter && (watched == m_from || watched == m_to)) {
      Search();
      return true;
    }
    // Escape clears a non-empty filter; on an empty filter it passes on to the base class.
    if (watched == m_filter && k->key() == Qt::Key_Escape && !m_filter->text().isEmpty()) {
      m_filter->clear();
      return true;
    }
    if (watched == m_filter && (enter || k->key() == Qt::Key_Down)) {
      m_list->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return CPanelPage::eventFilter(watched, event);
}

// F5 searches and the platform's Find sequence selects the whole filter text; any other key goes
// to the base class.
void CHistoryWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    Search();
    return;
  }
  if (event->matches(QKeySequence::Find)) {
    m_filter->setFocus(Qt::ShortcutFocusReason);
    m_filter->selectAll();
    return;
  }
  CPanelPage::keyPressEvent(event);
}

intptr_t CHistoryWnd::PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // Returns 1 when handled. Both queries are cancelled, the rows, items and filter are cleared,
  // and the hint text and one-week range of Initialize come back.
  if (msg == hv::WM_CLEAR_PANELS) {
    // Another agent may sign in next: nothing of this one's history stays.
    m_listQuery->Cancel();
    m_viewQuery->Cancel();
    m_rows.clear();
    m_list->DeleteAllItems();
    m_filter->clear();
    m_emptyKey = QStringLiteral("IDS_MSG_HISTORY_SEARCH_HINT");
    m_list->SetEmptyText(Text("IDS_MSG_HISTORY_SEARCH_HINT"));
    const QDateTime now = QDateTime::currentDateTime();
    SetRange(now.addSecs(-604800).date(), now.date());
    return 1;
  }
  return CPanelPage::PageMessage(msg, wParam, lParam);
}
