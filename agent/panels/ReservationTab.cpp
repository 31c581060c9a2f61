/*
 * Builds the reservation tab: a date range bar, a list of reservations and a footer with status,
 * retry and open buttons, all driven through a ReservationService table that can be swapped.
 * Search copies the dates, the fetch function and the shared cancel flag into a CPanelQuery job.
 * OnList fills the rows, and SetState sets the empty text, the status line and the retry button.
 * OpenRow starts a detail fetch for one row; OnDetail checks that the answer still matches
 * m_selectedId, shows the modal CDlgReservation and acts on its choice: run the viewer and search
 * again, or Complete, which changes the status, starts the report tool and searches again.
 * m_cancel is shared with every running job and is replaced only by ClearAgentData.
 */
#include "agent/panels/ReservationTab.h"

#include "agent/log/DeveloperLog.h"
#include "agent/panels/DlgReservation.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/PanelQuery.h"
#include "agent/web/AgentWeb.h"
#include "common/TextFormat.h"
#include "resources/HVRes.h"
#include "skin/Controls.h"
#include "skin/ListPanel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace hv::reservation;

// Registers the three result types so they can travel in the QVariant that CPanelQuery hands back.
Q_DECLARE_METATYPE(hv::reservation::ListResult)
Q_DECLARE_METATYPE(hv::reservation::DetailResult)
Q_DECLARE_METATYPE(hv::reservation::CompleteResult)

namespace {

QString T(const char* key) { return CPanelPage::Text(key); }

// The row icon of a support type: the product's image when the program folder has it, else a
// small round mark in the type's colour with its initial.
QIcon TypeIcon(int type) {
  // Icons are made once per type and kept for the program's life; a type with no image id caches
  // an empty icon.
  static QHash<int, QIcon> cache;
  if (cache.contains(type)) return cache.value(type);
  // Each of the four known support types maps to one image id of the resource table; any other
  // type gets 0 and no icon.
  const int image = type == TypeChat ? 2053 : type == TypePc ? 2051 : type == TypeMobile ? 2052 : type == TypeVideo ? 2050 : 0;
  QIcon icon;
  const QImage product = image ? HVRes::GetInstance().GetImage(image) : QImage();
  if (!product.isNull()) {
    icon = QIcon(QPixmap::fromImage(product));
  } else if (image) {
    const QColor colour = type == TypeChat ? QColor(0x2f, 0x9e, 0x6e)
                          : type == TypePc ? QColor(0x2f, 0x6f, 0xeb)
                          : type == TypeMobile ? QColor(0xd9, 0x7b, 0x1d) : QColor(0x8a, 0x4f, 0xd6);
    const QString letter = SupportTypeName(type).left(1);
    // Drawn at 16 and 32 pixels with device pixel ratios 1 and 2, so both are 16 logical pixels
    // and the icon holds a sharper copy for high-density screens.
    for (const int scale : {1, 2}) {
      QPixmap pm(16 * scale, 16 * scale);
      pm.setDevicePixelRatio(scale);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
      p.setPen(Qt::white);
      QFont f = p.font();
      f.setPixelSize(9);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, letter);
      p.end();
      icon.addPixmap(pm);
    }
  }
  cache.insert(type, icon);
  return icon;
}

// The reservation id and support type ride on column 0 of each row, so they stay with the row when
// it is sorted.
constexpr int kIdRole = Qt::UserRole;
constexpr int kTypeRole = Qt::UserRole + 1;

}  // namespace

CReservationTab::CReservationTab(QWidget* parent)
    : QWidget(parent), m_service(DefaultReservationService()), m_cancel(std::make_shared<std::atomic<bool>>(false)) {
  setObjectName(QStringLiteral("ReservationTab"));
  setAccessibleName(T("IDS_RESERVATION_WAITING"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 8, 0, 0);
  v->setSpacing(8);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(6);
  auto* period = new QLabel(T("IDS_PERIOD"), this);
  period->setProperty("role", QStringLiteral("subtle"));
  m_from = new CDatePicker(this);
  m_from->setObjectName(QStringLiteral("ReservationFrom"));
  m_from->setAccessibleName(T("IDS_PERIOD") + QStringLiteral(" (1/2)"));
  m_to = new CDatePicker(this);
  m_to->setObjectName(QStringLiteral("ReservationTo"));
  m_to->setAccessibleName(T("IDS_PERIOD") + QStringLiteral(" (2/2)"));
  for (CDatePicker* picker : {m_from, m_to}) {
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    picker->setMinimumWidth(picker->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 64);
  }
  period->setBuddy(m_from);
  auto* tilde = new QLabel(QStringLiteral("~"), this);
  m_search = new QToolButton(this);
  m_search->setObjectName(QStringLiteral("ReservationSearch"));
  m_search->setText(T("IDS_SEARCH"));
  m_search->setToolTip(T("IDS_SEARCH"));
  m_search->setAccessibleName(T("IDS_SEARCH"));
  m_search->setFocusPolicy(Qt::StrongFocus);
  m_search->setStyleSheet(QStringLiteral(
      "QToolButton { background: #2f6feb; color: #ffffff; border: 1px solid #2f6feb; border-radius: 4px; padding: 3px 12px; }"
      "QToolButton:hover { background: #2a63d4; } QToolButton:focus { border: 2px solid #173c84; }"));
  bar->addWidget(period);
  bar->addWidget(m_from);
  bar->addWidget(tilde);
  bar->addWidget(m_to);
  bar->addStretch(1);
  bar->addWidget(m_search);
  v->addLayout(bar);

  m_list = new CListPanel(this);
  m_list->setObjectName(QStringLiteral("ListPanel"));
  m_list->View()->setObjectName(QStringLiteral("ReservationList"));
  m_list->View()->setAccessibleName(T("IDS_RESERVATION_WAITING"));
  m_list->SetColumns({{T("IDS_CUSTOMER_NAME"), 160}, {T("IDS_TEL_NUMBER"), 116}, {T("IDS_RESERVATION_DATE"), 128}});
  // Rows come in the answer's order; a click on a column title sorts by it (the dates are
  // written "yyyy-MM-dd HH:mm", so their text order is their time order), a second click turns
  // the order round, and later searches keep the choice.
  QHeaderView* header = m_list->View()->header();
  header->setSectionsClickable(true);
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
    // Example: the first click on column 2 sorts ascending, a second click on it turns to
    // descending, a third goes back to ascending; a click on another column always starts
    // ascending.
    m_sortOrder = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_sortColumn = column;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, m_sortOrder);
    m_list->View()->sortItems(column, m_sortOrder);
  });
  v->addWidget(m_list, 1);

  auto* foot = new QHBoxLayout;
  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("ReservationStatus"));
  m_status->setProperty("role", QStringLiteral("subtle"));
  m_retry = new QPushButton(T("IDS_REFRESH"), this);
  m_retry->setObjectName(QStringLiteral("ReservationRetry"));
  m_retry->setProperty("role", QStringLiteral("link"));
  m_retry->setAccessibleName(T("IDS_REFRESH"));
  m_retry->hide();
  m_open = new QPushButton(T("IDS_OPEN_DETAIL"), this);
  m_open->setObjectName(QStringLiteral("ReservationOpen"));
  m_open->setAccessibleName(T("IDS_OPEN_DETAIL"));
  m_open->setEnabled(false);
  foot->addWidget(m_status, 1);
  foot->addWidget(m_retry);
  foot->addWidget(m_open);
  v->addLayout(foot);

  m_listQuery = new CPanelQuery(this);
  m_detailQuery = new CPanelQuery(this);
  connect(m_listQuery, &CPanelQuery::answered, this, &CReservationTab::OnList);
  connect(m_detailQuery, &CPanelQuery::answered, this, &CReservationTab::OnDetail);
  connect(m_search, &QToolButton::clicked, this, &CReservationTab::Search);
  connect(m_retry, &QPushButton::clicked, this, &CReservationTab::Search);
  connect(m_list, &CListPanel::rowActivated, this, &CReservationTab::OpenRow);
  // Removes the row only from the view; no service call is made.
  connect(m_list, &CListPanel::rowRemoveRequested, this, [this](int row) { m_list->DeleteItem(row); });
  connect(m_list, &CListPanel::selectionChanged, this,
          [this] { m_open->setEnabled(!m_list->GetSelectItems().isEmpty() && !m_dialogOpen); });
  connect(m_open, &QPushButton::clicked, this, [this] {
    const QList<int> rows = m_list->GetSelectItems();
    if (!rows.isEmpty()) OpenRow(rows.first());
  });
  // WidgetWithChildrenShortcut makes F5 work only while focus is inside this tab.
  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this, this, &CReservationTab::Refresh);
  f5->setContext(Qt::WidgetWithChildrenShortcut);
  setTabOrder(m_from, m_to);
  setTabOrder(m_to, m_search);
  setTabOrder(m_search, m_list);
  setTabOrder(m_list, m_open);

  // 604800 seconds is 7 days, so the range starts on the date one week before now.
  SetRange(QDateTime::currentDateTime().addSecs(-604800).date(), QDate::currentDate());
  SetState(QStringLiteral("idle"));
}

// Running jobs hold their own copy of the shared flag, so it outlives the tab and they still see
// it set.
CReservationTab::~CReservationTab() {
  // Answers still on their way are dropped; the workers end by themselves.
  m_cancel->store(true);
}

// Replaces the whole table; jobs already started keep the functions they copied.
void CReservationTab::SetService(const ReservationService& service) { m_service = service; }

void CReservationTab::SetRange(const QDate& from, const QDate& to) {
  m_from->SetTime(from);
  m_to->SetTime(to);
}

void CReservationTab::Refresh() { Search(); }

void CReservationTab::Shown() {
  // The first time after a sign-in the range is the last 7 days up to now (the console may have
  // run past midnight since the tab was made); later the agent's own choice stays.
  if (!m_shownOnce) SetRange(QDateTime::currentDateTime().addSecs(-604800).date(), QDate::currentDate());
  m_shownOnce = true;
  Search();
}

void CReservationTab::ClearAgentData() {
  m_listQuery->Cancel();
  m_detailQuery->Cancel();
  // Order matters: the old flag is set before a new one replaces it, so jobs still holding the old
  // one see the cancel while later searches start with a clear flag.
  m_cancel->store(true);
  m_cancel = std::make_shared<std::atomic<bool>>(false);
  m_list->DeleteAllItems();
  m_selectedId.clear();
  // Clearing m_shownOnce makes the next Shown reset the range again.
  m_shownOnce = false;
  SetRange(QDateTime::currentDateTime().addSecs(-604800).date(), QDate::currentDate());
  SetState(QStringLiteral("idle"));
}

void CReservationTab::SetState(const QString& state) {
  m_state = state;
  QString text;
  // "idle" matches none of these tests and leaves both the empty text and the status line blank.
  if (state == QLatin1String("loading")) text = T("IDS_MSG_GETTING_INFO");
  if (state == QLatin1String("empty")) text = T("IDS_MSG_NO_RESERVATION");
  if (state == QLatin1String("failed")) text = T("IDS_MSG_RESERVATION_LIST_FAILED");
  m_list->SetEmptyText(state == QLatin1String("rows") ? QString() : text);
  // How many rows and when they came: the agent sees how fresh the list is.
  m_status->setText(state == QLatin1String("rows")
                        ? hv::FormatText(T("IDS_RESERVATION_COUNT"),
                                         {QString::number(m_list->ItemCount()),
                                          QLocale().toString(QTime::currentTime(), QLocale::ShortFormat)})
                        : QString());
  // The retry button is shown only after a failed search, and a click on it runs Search again.
  m_retry->setVisible(state == QLatin1String("failed"));
}

void CReservationTab::Search() {
  const QDate from = m_from->GetTime();
  const QDate to = m_to->GetTime();
  if (to < from) {
    // The list stays as it was: nothing was asked.
    if (m_service.message) m_service.message(T("IDS_MSG_START_DATE_GUIDE"), 0);
    return;
  }
  // The old rows go and the button turns off before the fetch, so nothing stale can be opened
  // while it runs.
  m_list->DeleteAllItems();
  m_open->setEnabled(false);
  SetState(QStringLiteral("loading"));
  HVLOG(1, "==> CReservationTab::Search %s ~ %s", qUtf8Printable(DateArgument(from)), qUtf8Printable(DateArgument(to)));
  // A newer search makes the answer of the one before it worthless: only the latest is shown.
  auto fetch = m_service.fetchList;
  auto cancel = m_cancel;
  // The job gets copies of the fetch function, the dates and the flag, so it never touches the tab
  // from the worker thread; a missing fetchList gives an unanswered result and so the failed
  // state.
  m_listQuery->Run([fetch, from, to, cancel] {
    return QVariant::fromValue(fetch ? fetch(from, to, cancel) : ListResult());
  });
}

void CReservationTab::OnList(quint64, const QVariant& result) {
  const ListResult r = result.value<ListResult>();
  // Cleared again before filling, so an answer never adds to rows already shown.
  m_list->DeleteAllItems();
  if (!r.answered) {
    HVLOG(3, "<== CReservationTab::Search: no answer from any server");
    SetState(QStringLiteral("failed"));
    emit listShown(0);
    return;
  }
  QTreeWidget* view = m_list->View();
  // Updates are off while all items are added in one call and sorted, then turned back on.
  view->setUpdatesEnabled(false);
  QList<QTreeWidgetItem*> items;
  items.reserve(r.list.rows.size());
  for (const ReservationRow& row : r.list.rows) {
    auto* item = new QTreeWidgetItem(QStringList{row.clientName, row.clientTel, row.reservationDt});
    item->setIcon(0, TypeIcon(row.supportType));
    item->setData(0, kIdRole, row.id);
    item->setData(0, kTypeRole, row.supportType);
    item->setToolTip(0, SupportTypeName(row.supportType));
    items.append(item);
  }
  view->addTopLevelItems(items);
  // A sort chosen earlier by a header click is applied again to the new rows.
  if (m_sortColumn >= 0) view->sortItems(m_sortColumn, m_sortOrder);
  view->setUpdatesEnabled(true);
  HVLOG(1, "<== CReservationTab::Search: %d row(s)", int(items.size()));
  SetState(items.isEmpty() ? QStringLiteral("empty") : QStringLiteral("rows"));
  // The first row is chosen, so Enter or the open button act at once.
  if (!items.isEmpty()) view->setCurrentItem(view->topLevelItem(0));
  // listShown carries the row count, which is 0 after a failed search as well.
  emit listShown(int(items.size()));
}

void CReservationTab::OpenRow(int row) {
  QTreeWidgetItem* item = m_list->View()->topLevelItem(row);
  // While a dialog is open no second detail fetch is started.
  if (!item || m_dialogOpen) return;
  // The fields of whatever was shown before are gone before the fetch starts: a failed fetch
  // can never show (and act on) another reservation.
  m_selectedId = item->data(0, kIdRole).toString();
  // The id is also given to the web client; it is cleared again whenever the detail fails or the
  // dialog closes.
  AfxWeb().SetReservationId(m_selectedId);
  HVLOG(1, "==> CReservationTab::OpenRow %s", qUtf8Printable(m_selectedId));
  auto fetch = m_service.fetchDetail;
  auto cancel = m_cancel;
  const QString id = m_selectedId;
  // tempFolder is read here on the window thread, not inside the job.
  const QString temp = m_service.tempFolder ? m_service.tempFolder() : QString();
  m_detailQuery->Run([fetch, id, temp, cancel] {
    // The result starts out carrying the id, so even with no fetchDetail OnDetail still matches it
    // and reports the network error.
    DetailResult r;
    r.detail.id = id;
    if (fetch) r = fetch(id, temp, cancel);
    return QVariant::fromValue(r);
  });
}

void CReservationTab::OnDetail(quint64, const QVariant& result) {
  const DetailResult r = result.value<DetailResult>();
  // Answers for a row that is no longer the one asked for, or arriving after the selection was
  // cleared, are dropped.
  if (r.detail.id != m_selectedId || m_selectedId.isEmpty()) return;  // the agent moved on
  if (!r.answered) {
    HVLOG(3, "<== CReservationTab::OpenRow %s: no answer from any server", qUtf8Printable(m_selectedId));
    m_selectedId.clear();
    AfxWeb().SetReservationId(QString());
    if (m_service.message) m_service.message(T("IDS_MSG_NETWORK_ERROR"), 0x10);
    return;
  }
  // Any RETCODE but 100 goes to the service's error message, and the selection is cleared.
  if (r.retCode != 100) {
    HVLOG(3, "<== CReservationTab::OpenRow %s: RETCODE %d", qUtf8Printable(m_selectedId), r.retCode);
    m_selectedId.clear();
    AfxWeb().SetReservationId(QString());
    if (m_service.serviceError) m_service.serviceError(r.retCode);
    return;
  }
  // Only types with media get the thumbnail list; other types pass a null pointer.
  const bool thumbnails = HasMedia(r.detail.supportType);
  m_dialogOpen = true;
  m_open->setEnabled(false);
  // The QPointer detects whether the tab was destroyed during the dialog call.
  QPointer<CReservationTab> self(this);
  // m_dialogOpen stays true for the whole call, which blocks OpenRow and keeps the open button
  // off.
  const int choice = CDlgReservation::Run(this, r.detail, thumbnails ? &r.files : nullptr, r.folder, r.media.url,
                                          r.media.extension, m_service);
  if (!self) return;  // the panels went away (sign-out) while the dialog was open
  m_dialogOpen = false;
  const QString id = r.detail.id;
  m_selectedId.clear();
  AfxWeb().SetReservationId(QString());
  HVLOG(1, "<== CReservationTab::OpenRow %s: %d", qUtf8Printable(id), choice);
  m_list->setFocus(Qt::OtherFocusReason);
  m_open->setEnabled(!m_list->GetSelectItems().isEmpty());
  // Choice 0 starts the viewer and refreshes the list, choice 1 starts Complete, and any other
  // value only clears the selection and emits dialogDone.
  if (choice == 0) {
    if (m_service.runViewer) m_service.runViewer(id);
    Search();
  } else if (choice == 1) {
    Complete(id);
  }
  emit dialogDone(choice);
}

void CReservationTab::Complete(const QString& id) {
  auto complete = m_service.complete;
  // Each call gets its own query, deleted from its own answered handler, so several completions
  // can run side by side.
  auto* query = new CPanelQuery(this);
  connect(query, &CPanelQuery::answered, this, [this, query](quint64, const QVariant& v) {
    query->deleteLater();
    const CompleteResult r = v.value<CompleteResult>();
    hv::control::ReportStartRequest request;
    request.urlPage = AfxWeb().Url(QStringLiteral("URL_REPORT"));
    request.savePage = AfxWeb().Url(QStringLiteral("URL_REPORT_SAVE"));
    request.viewFlag = AfxWeb().Values().report;
    request.runType = 1;
    // Only RETCODE 100 passes the room id on; otherwise the report opens without one.
    if (r.retCode == 100) request.roomId = r.roomId;
    if (!ReportValuesSafe({request.roomId})) {
      // A room id that would write tags of its own is not a room id: the report opens without one.
      HVLOG(3, "ReservationChangeStatus: roomId holds '<' or '>', not passed on");
      request.roomId.clear();
    }
    // Unsafe page addresses keep the report tool from starting, but the list is still searched
    // again.
    if (!ReportValuesSafe({request.urlPage, request.savePage})) {
      HVLOG(3, "ReservationChangeStatus: a report page address holds '<' or '>', the report tool is not started");
    } else if (m_service.startReport) {
      m_service.startReport(request);
    }
    Search();
  });
  // A missing complete function gives an unanswered result with retCode 0, so the report still
  // starts, without a room id.
  query->Run([complete, id] { return QVariant::fromValue(complete ? complete(id) : CompleteResult()); });
}
