/*
 * Shows the service's waiting customers and starts support for one of them. Refresh runs the list
 * fetch through m_listQuery, whose answer goes to ShowList; ShowList hands the rows to
 * CSupportRequestModel, which keeps them in the agent's chosen sort order, and the current row is
 * found again by guid. Opening a row runs the detail fetch through m_detailQuery. OnDetail keeps
 * an answer only when its guid still equals m_selectedGuid, and then shows the dialog; confirming
 * it passes the detail to m_starter and asks for the list again. m_closing, set by the destructor,
 * stops every later answer, refresh and dialog result from reaching the tab, and the auto-refresh
 * timer runs only while the tab is shown.
 */
#include "agent/panels/WaitTabSupport.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/DlgSupport.h"
#include "agent/panels/PanelDialog.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/PanelQuery.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/WebQuery.h"
#include "common/FormBody.h"
#include "platform/WindowMessages.h"
#include "skin/BaseDialog.h"
#include "skin/Controls.h"
#include "skin/Skin.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

using hv::waiting::SupportRequestDetail;
using hv::waiting::SupportRequestList;
using hv::waiting::SupportRequestRow;

namespace {

// Row icons by support type (the images 2053 chat, 2051 PC, 2052 mobile, 2050 video when the
// image set has them; otherwise drawn here, at twice the size so they stay sharp when scaled).
QIcon TypeIcon(int type) {
  // Static and shared by every model, keyed by support type; an entry is never dropped, so each
  // type's image lookup or drawing happens once per process.
  static QHash<int, QIcon> cache;
  if (auto it = cache.constFind(type); it != cache.cend()) return *it;
  // Stays 0 for any type other than 1, 2, 4 or 6, so such a row gets an empty icon and no
  // decoration.
  int number = 0;
  switch (type) {
    case 1: number = 2053; break;
    case 2: number = 2051; break;
    case 4: number = 2052; break;
    case 6: number = 2050; break;
    default: break;
  }
  QIcon icon;
  if (number) {
    const QPixmap given = skin::Image(number);
    if (!given.isNull()) {
      icon = QIcon(given);
    } else {
      // 36 device pixels at ratio 2.0 make an 18 by 18 logical icon; every coordinate below is in
      // logical units, so the 17-unit square at 0.5 fills it with a half-pixel margin.
      QPixmap pm(36, 36);
      pm.setDevicePixelRatio(2.0);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      static const QColor kColors[] = {QColor(0x2E, 0x7D, 0x8C), QColor(0x2F, 0x6F, 0xEB), QColor(0x7B, 0x4F, 0xC9),
                                       QColor(0xD9, 0x7A, 0x1E)};
      // Only types 1, 2, 4 and 6 get this far, so index 3 is video.
      const QColor c = kColors[type == 1 ? 0 : type == 2 ? 1 : type == 4 ? 2 : 3];
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawRoundedRect(QRectF(0.5, 0.5, 17, 17), 4, 4);
      p.setPen(QPen(Qt::white, 1.4));
      p.setBrush(Qt::NoBrush);
      if (type == 1) {  // a speech bubble
        QPainterPath path;
        path.addRoundedRect(QRectF(4, 4.5, 10, 7), 2, 2);
        path.moveTo(6.5, 11.5);
        path.lineTo(5.5, 14);
        path.lineTo(9, 11.5);
        p.drawPath(path);
      } else if (type == 2) {  // a monitor
        p.drawRect(QRectF(3.5, 4.5, 11, 7.5));
        p.drawLine(QPointF(6.5, 14.2), QPointF(11.5, 14.2));
      } else if (type == 4) {  // a phone
        p.drawRoundedRect(QRectF(6, 3, 6, 12), 1.5, 1.5);
        p.drawPoint(QPointF(9, 13));
      } else {  // a camera
        p.drawRoundedRect(QRectF(3, 5.5, 8.5, 7), 1.5, 1.5);
        QPolygonF lens({QPointF(11.5, 8), QPointF(15, 6), QPointF(15, 12), QPointF(11.5, 10)});
        p.drawPolygon(lens);
      }
      p.end();
      icon = QIcon(pm);
    }
  }
  // An empty icon is cached too, so a missing image is not looked up again on every repaint.
  cache.insert(type, icon);
  return icon;
}

QString Tr(const char* key) { return CPanelPage::Text(key); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The model

CSupportRequestModel::CSupportRequestModel(QObject* parent) : QAbstractTableModel(parent) {
  // Same order as ColName, ColTel, ColCreated, ColWaited; headerData returns nothing for a section
  // outside this list.
  m_headers = {Tr("IDS_CUSTOMER_NAME"), Tr("IDS_TEL_NUMBER"), Tr("IDS_CONNECTTION_TIME"), Tr("IDS_WAITING_TIME")};
}

// Re-applies the remembered sort before the reset ends, so a refresh keeps the agent's column
// order instead of the answer's.
void CSupportRequestModel::SetRows(QList<SupportRequestRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  SortRows();
  endResetModel();
}

// An index outside the rows, such as -1 from an invalid index, is ignored.
void CSupportRequestModel::RemoveRow(int row) {
  if (row < 0 || row >= m_rows.size()) return;
  beginRemoveRows({}, row, row);
  m_rows.removeAt(row);
  endRemoveRows();
}

// The pointer points into m_rows and is only good until the next SetRows, RemoveRow or sort. An
// invalid index has row -1 and gets null, which ShowList relies on when nothing is current.
const SupportRequestRow* CSupportRequestModel::Row(int row) const {
  return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
}

// Linear scan returning the first match, so with duplicate guids the later ones are never found;
// -1 when absent.
int CSupportRequestModel::FindGuid(const QString& guid) const {
  for (int i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].guid == guid) return i;
  return -1;
}

// A flat table: any valid parent has no children.
int CSupportRequestModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int CSupportRequestModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CSupportRequestModel::data(const QModelIndex& index, int role) const {
  const SupportRequestRow* r = Row(index.row());
  if (!r) return {};
  // The same text serves display, tooltip and accessibility, so a cell narrowed by the eliding
  // header can still be read in full.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
    switch (index.column()) {
      case ColName: return r->clientName;
      case ColTel: return r->clientTel;
      case ColCreated: return r->createdDt;
      case ColWaited: return r->waitedDt;
      default: return {};
    }
  }
  // Only the name column carries the type, as an icon and as an accessible description.
  if (role == Qt::DecorationRole && index.column() == ColName) return TypeIcon(r->supportType);
  if (role == Qt::AccessibleDescriptionRole && index.column() == ColName) return hv::waiting::SupportTypeName(r->supportType);
  return {};
}

QVariant CSupportRequestModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole) && section >= 0 &&
      section < m_headers.size())
    return m_headers[section];
  return {};
}

// Column and order are kept so SetRows can sort later answers the same way. Persistent indexes,
// which hold the view's current row and selection, are moved by guid because the rows change
// places; a guid that cannot be found leaves an invalid index.
void CSupportRequestModel::sort(int column, Qt::SortOrder order) {
  m_sortColumn = column;
  m_sortOrder = order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  QStringList guids;
  // The guids are read before SortRows, since Row() afterwards would return whatever row moved
  // into that place.
  for (const QModelIndex& i : before) guids << (Row(i.row()) ? Row(i.row())->guid : QString());
  SortRows();
  QModelIndexList after;
  for (int k = 0; k < before.size(); ++k) {
    const int row = FindGuid(guids[k]);
    after << (row < 0 ? QModelIndex() : index(row, before[k].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CSupportRequestModel::SortRows() {
  // Column -1, the header's initial indicator, keeps the answer's order, as do lists of zero or
  // one row.
  if (m_sortColumn < 0 || m_sortColumn >= ColumnCount || m_rows.size() < 2) return;
  const int col = m_sortColumn;
  const auto text = [col](const SupportRequestRow& r) -> const QString& {
    // col was checked above, so anything past ColCreated can only be ColWaited.
    return col == ColName ? r.clientName : col == ColTel ? r.clientTel : col == ColCreated ? r.createdDt : r.waitedDt;
  };
  // Keys once per row, not once per comparison.
  struct Key {
    qint64 time;
    QString text;
  };
  QList<Key> keys;
  keys.reserve(m_rows.size());
  for (const auto& r : m_rows)
    keys.append({col >= ColCreated ? hv::waiting::TimeSortKey(text(r)) : -1, text(r)});
  // Numeric mode orders "Kim 9" before "Kim 10", and case is ignored.
  QCollator collator;
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<int> order(size_t(m_rows.size()));
  std::iota(order.begin(), order.end(), 0);
  const bool asc = m_sortOrder == Qt::AscendingOrder;
  // The indices are sorted rather than the rows, so each row is moved once at the end; a stable
  // sort keeps rows with equal keys in their previous order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    int c = 0;
    // Times that parse come before texts that do not, in either direction.
    if ((x.time >= 0) != (y.time >= 0)) return x.time >= 0;
    if (x.time >= 0)
      c = x.time < y.time ? -1 : x.time > y.time ? 1 : 0;
    else
      c = collator.compare(x.text, y.text);
    // Equal keys give false in both directions, which is what keeps ties stable.
    return asc ? c < 0 : c > 0;
  });
  QList<SupportRequestRow> sorted;
  sorted.reserve(m_rows.size());
  // Each index occurs once, so each row is moved exactly once; the moved-from list is then
  // replaced.
  for (int i : order) sorted.append(std::move(m_rows[i]));
  m_rows = std::move(sorted);
}

// ---------------------------------------------------------------------------------------------
// The service's pages

QVariant CWaitWndTabSupport::FetchListFromService() {
  // An empty QVariant means no page or no answer; otherwise it holds the parsed list even when the
  // service refused it, and ShowList treats anything but Ok as a failure.
  AgentWeb& web = AfxWeb();
  // The address is read through this lambda; an empty one on the first read ends the fetch before
  // any request is built.
  const auto page = [&web] { return web.Url(QStringLiteral("URL_SUPPORTREQUEST_LIST")); };
  if (page().isEmpty()) {
    HVLOG(3, "CWaitWndTabSupport::GetSupportRequestList : no list page");
    return {};
  }
  WebQuery query;
  query.TakeProxyFrom(web);
  query.SetAnswerUnits(kListAnswerUnits);
  // page 0 with pageSize 0 asks for the whole list.
  query.SetBody(hv::FormBody().Add("agentId", web.Encurid()).Add("page", 0).Add("pageSize", 0).Text());
  int status = 0;
  if (!query.PerformOverServers(web, "CWaitWndTabSupport::GetSupportRequestList", page, status)) {
    HVLOG(3, "CWaitWndTabSupport::GetSupportRequestList : no answer (%s)", qUtf8Printable(query.LastError()));
    return {};
  }
  const SupportRequestList list = hv::waiting::ParseSupportRequestList(query.AnswerText());
  if (list.status == SupportRequestList::NoResult)
    HVLOG(3, "CWaitWndTabSupport::GetSupportRequestList : the answer holds no RESULT");
  else if (list.status == SupportRequestList::Refused)
    HVLOG(3, "CWaitWndTabSupport::GetSupportRequestList : RETCODE %d", list.retCode);
  else
    HVLOG(0, "CWaitWndTabSupport::GetSupportRequestList : %lld request(s), %d without a guid skipped",
          qint64(list.rows.size()), list.skipped);
  return QVariant::fromValue(list);
}

// Always returns a DetailAnswer that carries the asked guid, so OnDetail can recognise an answer
// for a request the agent has since left.
QVariant CWaitWndTabSupport::FetchDetailFromService(const QString& guid) {
  DetailAnswer a;
  a.guid = guid;
  AgentWeb& web = AfxWeb();
  const auto page = [&web] { return web.Url(QStringLiteral("URL_SUPPORTREQUEST_VIEW")); };
  if (page().isEmpty()) {
    HVLOG(3, "CWaitWndTabSupport::GetSupportRequestView : no detail page");
    a.outcome = DetailAnswer::NoPage;
    return QVariant::fromValue(a);
  }
  WebQuery query;
  query.TakeProxyFrom(web);
  query.SetBody(hv::FormBody().Add("encurid", web.Encurid()).Add("guid", guid).Text());
  int status = 0;
  if (!query.PerformOverServers(web, "CWaitWndTabSupport::GetSupportRequestView", page, status)) {
    HVLOG(3, "CWaitWndTabSupport::GetSupportRequestView : no answer on any server (%s)", qUtf8Printable(query.LastError()));
    a.outcome = DetailAnswer::NoAnswer;
    return QVariant::fromValue(a);
  }
  a.detail = hv::waiting::ParseSupportRequestDetail(query.AnswerText());
  // 100 is the same success code the list reader checks; any other code counts as a refusal, and
  // the detail's other fields then stay empty.
  a.outcome = a.detail.retCode == 100 ? DetailAnswer::Shown : DetailAnswer::Refused;
  return QVariant::fromValue(a);
}

// ---------------------------------------------------------------------------------------------
// The tab

CWaitWndTabSupport::CWaitWndTabSupport(QWidget* parent) : QWidget(parent), hv::MessageTarget(this) {
  setObjectName(QStringLiteral("WaitTabSupport"));
  setAccessibleName(Tr("IDS_REAL_TIME_WAITING"));
  // The fetchers and the starter are held as members and called only through them: both queries
  // and the dialog's start go through these three.
  m_listFetch = &CWaitWndTabSupport::FetchListFromService;
  m_detailFetch = &CWaitWndTabSupport::FetchDetailFromService;
  m_starter = [](const QString& guid, const SupportRequestDetail& d) {
    hv::session::SupportRequestInfo info;
    info.clientName = d.clientName;
    info.clientTel = d.clientTel;
    info.clientEmail = d.clientEmail;
    info.requestDt = d.requestDt;
    info.requestContent = d.requestContent;
    info.supportType = d.supportType;
    if (CMainControl* ctl = AfxMainControl()) ctl->StartWaitingRequest(guid, info);
  };

  m_model = new CSupportRequestModel(this);
  auto* frame = new QWidget(this);
  frame->setObjectName(QStringLiteral("ListPanel"));
  m_view = new QTreeView(frame);
  m_view->setObjectName(QStringLiteral("WaitList"));
  m_view->setHeader(new CElidingHeader(m_view));
  m_view->setAccessibleName(Tr("IDS_REAL_TIME_WAITING"));
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAllColumnsShowFocus(true);
  m_view->setAlternatingRowColors(true);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setModel(m_model);
  m_view->setSortingEnabled(true);
  m_view->header()->setSortIndicatorShown(true);
  // Column -1 matches the guard in SortRows, so the rows stay in answer order until a header is
  // clicked.
  m_view->header()->setSortIndicator(-1, Qt::AscendingOrder);  // answer order until the agent sorts
  m_view->header()->setSectionsClickable(true);
  // The name takes what the other columns leave; those are as wide as their usual texts in the
  // list's font (measured once, never per row: thousands of rows cost nothing here).
  m_view->header()->setStretchLastSection(false);
  m_view->header()->setSectionResizeMode(CSupportRequestModel::ColName, QHeaderView::Stretch);
  m_view->header()->setMinimumSectionSize(48);
  const QFontMetrics fm(m_view->font());
  // A column gets its sample text's width plus 14 px of padding, but at least the given minimum;
  // e.g. if "00:00:00" measures 40 px, 54 is below 60 and the column gets 60.
  const auto fit = [&fm](const char* sample, int least) { return qMax(least, fm.horizontalAdvance(QLatin1String(sample)) + 14); };
  m_view->setColumnWidth(CSupportRequestModel::ColTel, fit("010-0000-0000", 80));
  m_view->setColumnWidth(CSupportRequestModel::ColCreated, fit("2024-05-02 10:15:00", 100));
  m_view->setColumnWidth(CSupportRequestModel::ColWaited, fit("00:00:00", 60));
  // The filter turns Enter into opening a row and Delete into hiding one.
  m_view->installEventFilter(this);
  connect(m_view, &QTreeView::activated, this, &CWaitWndTabSupport::OpenRow);

  // The empty and failed states lie over the list's viewport, under the header.
  m_statePane = new QWidget(m_view->viewport());
  m_statePane->setObjectName(QStringLiteral("WaitListState"));
  auto* sv = new QVBoxLayout(m_statePane);
  // Stretch 1 above and 2 below puts the text and retry link a third of the way down.
  sv->addStretch(1);
  m_stateText = new QLabel(m_statePane);
  m_stateText->setObjectName(QStringLiteral("ListEmpty"));
  m_stateText->setAlignment(Qt::AlignCenter);
  m_stateText->setWordWrap(true);
  sv->addWidget(m_stateText);
  m_retry = new QPushButton(Tr("IDS_WAIT_RETRY"), m_statePane);
  m_retry->setObjectName(QStringLiteral("WaitRetry"));
  m_retry->setAccessibleName(m_retry->text());
  m_retry->setProperty("role", QStringLiteral("link"));
  m_retry->setCursor(Qt::PointingHandCursor);
  connect(m_retry, &QPushButton::clicked, this, &CWaitWndTabSupport::Refresh);
  sv->addWidget(m_retry, 0, Qt::AlignHCenter);
  sv->addStretch(2);
  auto* overlay = new QVBoxLayout(m_view->viewport());
  overlay->setContentsMargins(0, 0, 0, 0);
  overlay->addWidget(m_statePane);

  auto* fl = new QVBoxLayout(frame);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->addWidget(m_view);

  m_updatedLabel = new QLabel(this);
  m_updatedLabel->setObjectName(QStringLiteral("WaitUpdated"));
  m_updatedLabel->setProperty("role", QStringLiteral("subtle"));
  m_updatedLabel->setTextInteractionFlags(Qt::NoTextInteraction);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);
  v->addWidget(frame, 1);
  v->addWidget(m_updatedLabel);
  setFocusProxy(m_view);

  m_listQuery = new CPanelQuery(this);
  // The query id is not used; each query's answer goes straight to its handler.
  connect(m_listQuery, &CPanelQuery::answered, this, [this](quint64, const QVariant& a) { ShowList(a); });
  m_detailQuery = new CPanelQuery(this);
  connect(m_detailQuery, &CPanelQuery::answered, this, [this](quint64, const QVariant& a) { OnDetail(a); });

  m_auto = new QTimer(this);
  m_auto->setInterval(kAutoRefreshMs);
  // The timer runs only between showEvent and hideEvent, so a hidden tab sends no periodic
  // requests.
  connect(m_auto, &QTimer::timeout, this, &CWaitWndTabSupport::Refresh);

  // Idle shows the pane with no text and no retry, and reports a count of -1.
  SetState(State::Idle);
  // Registered under enWndWaitTabSupport so posted messages reach HandleMessage; the destructor
  // unregisters the same pair.
  if (CMainControl* ctl = AfxMainControl()) ctl->RegisterWindow(enWndWaitTabSupport, this);
}

CWaitWndTabSupport::~CWaitWndTabSupport() {
  // Set first so anything still arriving during teardown returns early.
  m_closing = true;
  if (CMainControl* ctl = AfxMainControl()) ctl->Windows().UnregisterWindow(enWndWaitTabSupport, this);
}

// Returns 1 for the three messages handled here and 0 for anything else.
intptr_t CWaitWndTabSupport::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t) {
  switch (msg) {
    case hv::WM_WAITLIST_REFRESH:
      Refresh();
      return 1;
    case hv::WM_WAITLIST_SHOW_REQUEST: {
      // The text is ours to free, whatever happens to it.
      std::unique_ptr<QString> guid(reinterpret_cast<QString*>(wParam));
      if (guid && !guid->isEmpty()) FetchDetail(*guid);
      return 1;
    }
    case hv::WM_CLEAR_PANELS:
      ClearAgentData();
      return 1;
    default:
      return 0;
  }
}

void CWaitWndTabSupport::Refresh() {
  if (m_closing) return;
  // The rows stay until the answer replaces them: a refresh every 30 s must not blank the list
  // or lose the agent's selection. A newer request's answer wins over a slower older one.
  m_updatedLabel->setText(Tr("IDS_WAIT_UPDATING"));
  // The current rows are not touched here; only ShowList replaces them.
  m_listQuery->Run(m_listFetch, -1);
}

// A failed answer does empty the list, unlike a refresh that is still running, and the retry link
// appears.
void CWaitWndTabSupport::ShowList(const QVariant& answer) {
  const bool ok = answer.canConvert<SupportRequestList>() &&
                  answer.value<SupportRequestList>().status == SupportRequestList::Ok;
  if (!ok) {
    m_model->SetRows({});
    SetState(State::Failed);
    return;
  }
  SupportRequestList list = answer.value<SupportRequestList>();
  // Index 4 counts any support type other than 1, 2, 4 or 6, the same rows that get no icon.
  int byType[5] = {};  // chat, PC, mobile, video, other: the rows' icons
  for (const SupportRequestRow& r : list.rows)
    ++byType[r.supportType == 1 ? 0 : r.supportType == 2 ? 1 : r.supportType == 4 ? 2 : r.supportType == 6 ? 3 : 4];
  HVLOG(0, "CWaitWndTabSupport : %lld row(s) shown (chat %d, PC %d, mobile %d, video %d, unknown %d)",
        qint64(list.rows.size()), byType[0], byType[1], byType[2], byType[3], byType[4]);
  // SetRows resets the model, which drops the current index, so the current row's guid is kept
  // first and looked up again afterwards.
  const QModelIndex current = m_view->currentIndex();
  const SupportRequestRow* was = m_model->Row(current.row());
  const QString keep = was ? was->guid : QString();
  m_model->SetRows(std::move(list.rows));
  if (!keep.isEmpty()) {
    const int row = m_model->FindGuid(keep);
    // Column 0 is enough because the view selects whole rows.
    if (row >= 0) m_view->setCurrentIndex(m_model->index(row, 0));
  }
  // Set only after a list has been read, so the label's time is the last list that was actually
  // shown.
  m_updated = QDateTime::currentDateTime();
  SetState(m_model->rowCount() ? State::Rows : State::Empty);
}

// Each state sets the overlay, the retry link, the accessible texts and the updated label
// together, so the label's "updating" text from Refresh is always replaced here.
void CWaitWndTabSupport::SetState(State state) {
  m_state = state;
  const bool failed = state == State::Failed;
  m_statePane->setVisible(state != State::Rows);
  m_retry->setVisible(failed);
  m_stateText->setProperty("failed", failed);
  m_stateText->setText(failed ? Tr("IDS_WAIT_LIST_FAILED")
                              : state == State::Empty ? Tr("IDS_WAIT_NOBODY_WAITING") : QString());
  m_stateText->setAccessibleName(m_stateText->text());
  m_view->setAccessibleDescription(state == State::Rows ? QString() : m_stateText->text());
  // "%s" in the text is replaced by hand with the short local time; with no list read yet the
  // label is cleared.
  if (m_updated.isValid())
    m_updatedLabel->setText(
        Tr("IDS_WAIT_LAST_UPDATED").replace(QLatin1String("%s"), QLocale().toString(m_updated.time(), QLocale::ShortFormat)));
  else
    m_updatedLabel->clear();
  m_updatedLabel->setAccessibleName(m_updatedLabel->text());
  // The count is sent only for Rows and Empty; Idle and Failed send -1.
  emit countChanged(state == State::Rows || state == State::Empty ? m_model->rowCount() : -1);
}

int CWaitWndTabSupport::Count() const { return m_model->rowCount(); }

// Both queries are cancelled first so an answer still on its way cannot fill the list again or
// open a dialog for the previous agent.
void CWaitWndTabSupport::ClearAgentData() {
  m_listQuery->Cancel();
  m_detailQuery->Cancel();
  m_model->SetRows({});
  m_updated = QDateTime();
  m_selectedGuid.clear();
  m_selected = SupportRequestDetail();
  SetState(State::Idle);
}

void CWaitWndTabSupport::OpenRow(const QModelIndex& index) {
  if (const SupportRequestRow* r = m_model->Row(index.row())) FetchDetail(r->guid);
}

// m_selectedGuid marks the only request whose answer OnDetail will take; a newer call replaces it.
void CWaitWndTabSupport::FetchDetail(const QString& guid) {
  if (m_closing || guid.isEmpty()) return;
  HVLOG(0, "CWaitWndTabSupport::FetchDetail(guid=%s)", qUtf8Printable(guid));
  // Nothing of the previous request may reach the dialog or the start of this one.
  m_selected = SupportRequestDetail();
  m_selectedGuid = guid;
  // The fetcher and guid are captured by value, so the job needs nothing from the tab while it
  // runs.
  m_detailQuery->Run([fetch = m_detailFetch, guid] { return fetch(guid); }, 0);
}

void CWaitWndTabSupport::OnDetail(const QVariant& answer) {
  if (m_closing) return;
  const DetailAnswer a = answer.value<DetailAnswer>();
  // Example: rows A and B are opened one after the other; A's answer then carries guid A while
  // m_selectedGuid holds B, so it is dropped.
  if (a.guid != m_selectedGuid) return;
  CMainControl* ctl = AfxMainControl();
  switch (a.outcome) {
    case DetailAnswer::Shown:
      m_selected = a.detail;
      ShowDialog();
      return;
    case DetailAnswer::Refused:
      HVLOG(3, "CWaitWndTabSupport::GetSupportRequestView : RETCODE %d, no dialog", a.detail.retCode);
      // The guid is cleared so a repeated answer for it cannot open the dialog later.
      m_selectedGuid.clear();
      AfxWeb().ShowServiceError(a.detail.retCode, true);
      break;
    case DetailAnswer::NoAnswer:
    case DetailAnswer::NoPage:
      m_selectedGuid.clear();
      if (ctl) ctl->PostMessageBox(Tr("IDS_MSG_NETWORK_ERROR"), 16);
      break;
  }
  // After a failure the keyboard focus goes back to the list; the Shown case returns before this
  // and ShowDialog sets the focus itself.
  m_view->setFocus(Qt::OtherFocusReason);
}

void CWaitWndTabSupport::ShowDialog() {
  // Another dialog of the console (and its message box) gives way to this one. The dialog lives
  // on the heap: if the console goes away while it is open, its owner takes it along.
  QPointer<CWaitWndTabSupport> self(this);
  QPointer<CBaseDialog> dialog = new CBaseDialog(this);
  dialog->setObjectName(QStringLiteral("SupportRequestDialog"));
  dialog->SetTitle(Tr("IDS_REALTIME_SUPPORT_REQUEST"));
  // "Start" rather than the report's "Support started" label: the button starts the session.
  dialog->SetButtonText(Tr("IDS_START"), Tr("IDS_CANCEL"));
  dialog->SetContent(new CDlgSupport(m_selected));
  HVLOG(0, "CWaitWndTabSupport : support request dialog (guid=%s, supportType=%d)", qUtf8Printable(m_selectedGuid),
        m_selected.supportType);
  // self turns null if the tab is destroyed while the dialog is up, and nothing of the tab is used
  // after that.
  const int result = ShowPanelDialog(*dialog);
  if (!self || m_closing) return;
  // The QPointer is null if the dialog's owner already deleted it, and deleting null does nothing.
  delete dialog.data();
  // The start uses local copies of the guid and the detail shown in the dialog.
  const QString guid = m_selectedGuid;
  const SupportRequestDetail shown = m_selected;
  m_view->setFocus(Qt::OtherFocusReason);
  if (result != skin::IDOK) {
    HVLOG(0, "CWaitWndTabSupport : support request dialog cancelled");
    return;
  }
  HVLOG(0, "CWaitWndTabSupport : start of %s (supportType=%d)", qUtf8Printable(guid), shown.supportType);
  if (m_starter) m_starter(guid, shown);
  // The started request leaves the queue: fetch the list again.
  if (CMainControl* ctl = AfxMainControl(); ctl && ctl->PostToWindow(enWndWaitTabSupport, hv::WM_WAITLIST_REFRESH)) return;
  QMetaObject::invokeMethod(this, &CWaitWndTabSupport::Refresh, Qt::QueuedConnection);
}

void CWaitWndTabSupport::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Starting the timer again on each show restarts the 30 s wait from the moment the tab appears.
  m_auto->start();
}

void CWaitWndTabSupport::hideEvent(QHideEvent* event) {
  m_auto->stop();
  QWidget::hideEvent(event);
}

bool CWaitWndTabSupport::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the list while a row is current are handled; every other event goes on as
  // usual.
  if (watched == m_view && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      OpenRow(current);
      return true;
    }
    if (current.isValid() && key->key() == Qt::Key_Delete) {
      // Only off the screen; the next refresh brings the customer back while he still waits.
      m_model->RemoveRow(current.row());
      // The state follows the count, so removing the last row shows the empty message.
      SetState(m_model->rowCount() ? State::Rows : State::Empty);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
