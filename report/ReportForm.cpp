/*
 * Builds and runs the report form: read-only lines about the support, editable customer fields, an
 * optional category button with a list built on first use, and the report text. FillFields loads
 * the service's values. Every edit restarts a 500 ms single-shot timer whose timeout writes
 * Current() to the draft. CategoryIndexForSave turns the shown category into an index into
 * m_data.categories, and both Save and Current use it. Save then posts synchronously and reports
 * through messageBox and a SaveOutcome.
 */
#include "report/ReportForm.h"

#include "platform/LogSink.h"
#include "report/TreeDropList.h"
#include "resources/HVRes.h"
#include "skin/Skin.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace hv::report;

namespace {
// Falls back to the built-in English text when the resource string for the key is empty.
QString Text(const char* key, const char* fallback) {
  const QString t = AfxRes().LoadStringW(QLatin1String(key));
  return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}
}  // namespace

CChildView::CChildView(const ReportData& data, const QString& savePage, const ProxySettings& proxy, ReportDraft* draft,
                       QWidget* parent)
    : QWidget(parent), m_data(data), m_savePage(savePage), m_proxy(proxy), m_draft(draft) {
  setObjectName(QStringLiteral("ReportForm"));
  m_placeholder = QStringLiteral("(%1)").arg(Text("IDS_MUST_INPUT", "Required"));
  Build();
  FillFields();
  // The draft follows the typing half a second behind, so a crash loses at most that.
  m_draftTimer.setSingleShot(true);
  m_draftTimer.setInterval(500);
  // Each change restarts the timer, so the draft is written once, 500 ms after the last change,
  // rather than on every keystroke.
  connect(&m_draftTimer, &QTimer::timeout, this, [this] {
    if (m_draft) m_draft->Save(Current());
  });
}

void CChildView::Build() {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(18, 10, 18, 6);
  auto* title1 = new QLabel(Text("IDS_SUPPORT_HISTORY1", "Support session"), this);
  title1->setObjectName(QStringLiteral("SectionTitle"));
  title1->setStyleSheet(QStringLiteral("font-weight:600"));
  box->addWidget(title1);
  auto line = [&](const char* key, const char* fb, const QString& value) {
    auto* l = new QLabel(QStringLiteral("%1 : %2").arg(Text(key, fb), value), this);
    // Plain text, so values from the service show exactly as written and are never read as markup.
    l->setTextFormat(Qt::PlainText);
    box->addWidget(l);
  };
  line("IDS_REP_ID", "Representative ID", m_data.userName);
  line("IDS_REP_NAME1", "Representative name", m_data.userFullName);
  line("IDS_SUPPORT_START", "Support started", m_data.accessTime);
  box->addSpacing(8);
  auto* title2 = new QLabel(Text("IDS_SUPPORT_REPORT_WRITE", "Support report"), this);
  title2->setStyleSheet(QStringLiteral("font-weight:600"));
  box->addWidget(title2);
  auto* form = new QFormLayout;
  m_name = new QLineEdit(this);
  m_name->setObjectName(QStringLiteral("edit5010"));
  m_name->setPlaceholderText(m_placeholder);
  m_tel = new QLineEdit(this);
  m_tel->setObjectName(QStringLiteral("edit5011"));
  m_email = new QLineEdit(this);
  m_email->setObjectName(QStringLiteral("edit5012"));
  form->addRow(Text("IDS_CUSTOMER_NAME", "Customer name"), m_name);
  form->addRow(Text("IDS_CUSTOMER_PHONE", "Customer phone"), m_tel);
  form->addRow(Text("IDS_CUSTOMER_EMAIL", "Customer email"), m_email);
  // Without categories there is no button: m_category stays null and Tree() returns null, which
  // the category code below checks for.
  if (HasCategories()) {
    m_category = new QPushButton(this);
    m_category->setObjectName(QStringLiteral("button5013"));
    m_category->setStyleSheet(QStringLiteral("text-align:left; padding-left:8px"));
    form->addRow(Text("IDS_SUPPORT_CATEGORY", "Support category"), m_category);
    connect(m_category, &QPushButton::clicked, this, [this] { m_treeOpen ? CloseCategories() : OpenCategories(); });
  }
  box->addLayout(form);
  box->addWidget(new QLabel(Text("IDS_SUPPORT_CONTENT", "Support notes"), this));
  m_text = new QPlainTextEdit(this);
  m_text->setObjectName(HasCategories() ? QStringLiteral("edit5014") : QStringLiteral("edit5015"));
  m_text->setPlaceholderText(m_placeholder);
  box->addWidget(m_text, 1);

  // The report text holds at most 2500 characters; pasting more keeps the first 2500.
  connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
    const QString t = m_text->toPlainText();
    if (t.size() > kMaxReportText) {
      // The blocker keeps setPlainText from re-entering this handler. Example: pasting 300
      // characters into 2400 gives 2700, which is cut to the first 2500 with the cursor at the
      // end.
      QSignalBlocker block(m_text);
      m_text->setPlainText(t.left(kMaxReportText));
      m_text->moveCursor(QTextCursor::End);
    }
    DraftChanged();
  });
  for (QLineEdit* e : {m_name, m_tel, m_email}) connect(e, &QLineEdit::textChanged, this, [this] { DraftChanged(); });
}

CTreeDropList* CChildView::Tree() {
  if (m_tree || !HasCategories()) return m_tree;
  // Made on first use: the list stays hidden until the category button opens it, and building,
  // filling and styling it was a tenth of the tool's start. It takes its place in the Tab order
  // right after the report text, where it stood when it was made with the form.
  m_tree = new CTreeDropList(this);
  m_tree->setObjectName(QStringLiteral("tree5018"));
  // Category i's path is paths[i], so the index stored on an item is that category's position in
  // m_data.categories.
  const QStringList paths = CategoryPaths(m_data.categories);
  for (qsizetype i = 0; i < paths.size(); ++i) {
    QTreeWidgetItem* item = m_tree->AddPath(paths[i]);
    // When AddPath gives no item, the existing item for the path is looked up instead. The first
    // category to reach an item keeps it, so of two categories with the same path, the earlier
    // index wins.
    if (!item) item = m_tree->FindPath(paths[i]);
    // The category stays on its item: the save never maps an item to an entry by position.
    if (item && !item->data(0, CTreeDropList::kHasIdRole).toBool()) {
      item->setData(0, CTreeDropList::kIdRole, int(i));
      item->setData(0, CTreeDropList::kHasIdRole, true);
    }
  }
  m_tree->expandAll();
  QWidget::setTabOrder(m_text, m_tree);
  // A nonzero final closes the list. Any pointing updates the button label and schedules a draft
  // write.
  connect(m_tree, &CTreeDropList::itemPointed, this, [this](const QString& label, int final) {
    SetCategoryText(label);
    if (final) CloseCategories();
    DraftChanged();
  });
  connect(m_tree, &CTreeDropList::focusLost, this, [this] {
    if (m_treeOpen) CloseCategories();
  });
  return m_tree;
}

void CChildView::FillFields() {
  m_name->setText(m_data.clientName);
  m_tel->setText(m_data.clientTel);
  m_email->setText(m_data.clientEmail);
  if (m_category)
    SetCategoryText(!m_data.sectionName.isEmpty() ? m_data.sectionName : m_data.categories.first().name);
  m_text->setPlainText(m_data.content.left(kMaxReportText));
}

void CChildView::SetCategoryText(const QString& label) {
  // The suffix is two spaces and a down arrow, three units in all, which the other methods strip
  // with chop(3). Example: "Network" shows as "Network  ▾" and reads back as "Network".
  if (m_category) m_category->setText(label + QStringLiteral("  \u25BE"));
}

void CChildView::OpenCategories() {
  if (!Tree()) return;
  m_treeOpen = true;
  QString current = m_category->text();
  current.chop(3);
  m_tree->SelectPath(current);
  const QRect b = m_category->geometry();
  // Places the list under the button: from 25 px below its top edge to 155 px below it, spanning
  // the button's left to right edge.
  m_tree->ShowAt(b.left(), b.top() + 25, b.right(), b.top() + 155);
  m_tree->setFocus(Qt::OtherFocusReason);
}

void CChildView::CloseCategories() {
  m_treeOpen = false;
  if (m_tree) m_tree->Hide();
}

QPlainTextEdit* CChildView::TextEdit() const { return m_text; }

// Decides in this order: a selected tree item bound to a category; then the first category named
// like the button label (or like the section name when there is no button); then the first named
// like the service's section name; otherwise category 0. The result is -1 only when there are no
// categories.
int CChildView::CategoryIndexForSave() const {
  if (m_data.categories.isEmpty()) return -1;
  if (QTreeWidgetItem* item = m_tree ? m_tree->SelectedItem() : nullptr) {
    if (item->data(0, CTreeDropList::kHasIdRole).toBool()) return item->data(0, CTreeDropList::kIdRole).toInt();
    // An item no category names (a part of a path only): the name on the button decides.
  }
  const QString wanted = m_category ? m_category->text().chopped(3) : m_data.sectionName;
  for (qsizetype i = 0; i < m_data.categories.size(); ++i)
    if (m_data.categories[i].name == wanted) return int(i);
  for (qsizetype i = 0; i < m_data.categories.size(); ++i)
    if (m_data.categories[i].name == m_data.sectionName) return int(i);
  return 0;
}

CChildView::SaveOutcome CChildView::Save() {
  const QString name = m_name->text();
  const QString text = m_text->toPlainText();
  // A value that is blank after trimming, or still equal to the placeholder, counts as missing.
  // Only the name and the text are required.
  auto empty = [this](const QString& v) { return v.trimmed().isEmpty() || v == m_placeholder; };
  if (empty(name) || empty(text)) {
    emit messageBox(Text("IDS_MSG_SUPPORT_REPORT_SUBMIT_FAIL", "The support report could not be submitted."), 0);
    return SaveOutcome::InputMissing;
  }
  SaveFields f{m_data.reportId, name, m_tel->text(), m_email->text(), {}, {}, text};
  const int index = CategoryIndexForSave();
  if (index >= 0) {
    f.sectionId = m_data.categories[index].id;
    f.sectionName = m_data.categories[index].name;
  }
  if (m_draft) m_draft->Save(Current());  // whatever happens to the post, the text is on disk
  // PostForm blocks in a local event loop until the answer arrives, an error occurs or the timeout
  // ends it.
  const PostResult r = PostForm(m_net, m_savePage, SaveBody(f), m_proxy);
  if (!r.ok) {
    hv::PlatformLog(3, QStringLiteral("HVReport: the report could not be sent: %1").arg(r.error));
    emit messageBox(Text("IDS_MSG_NETWORK_ERROR", "A network error occurred. Please check your connection."),
                    skin::MB_ICONERROR);
    return SaveOutcome::NetworkFailed;
  }
  const SaveAnswer a = ParseSaveAnswer(r.body);
  // Only RETCODE "100" counts as saved. Any other code, including an empty one from a missing tag,
  // is treated as a refusal.
  if (a.retCode == QLatin1String("100")) {
    if (m_draft) m_draft->Remove();
    // Stopping the timer keeps a pending timeout from writing the draft again just after it was
    // removed.
    m_draftTimer.stop();
    emit messageBox(Text("IDS_MSG_SUPPORT_REPORT_SAVED", "The support report has been saved."), skin::MB_ICONINFORMATION);
    return SaveOutcome::Saved;
  }
  hv::PlatformLog(3, QStringLiteral("HVReport: the service refused the report: RETCODE %1").arg(a.retCode));
  emit messageBox(Text("IDS_MSG_SUPPORT_REPORT_SAVE_FAIL", "The support report could not be saved.") +
                      QStringLiteral("\n[nErrorCode] : %1\n[Message] : %2").arg(a.retCode, a.message),
                  skin::MB_ICONINFORMATION);
  return SaveOutcome::Refused;
}

void CChildView::DraftChanged() {
  if (m_draft) m_draftTimer.start();
}

hv::report::DraftFields CChildView::Current() const {
  // The category is resolved the same way as in Save, so the draft records what a save would send.
  DraftFields d{m_name->text(), m_tel->text(), m_email->text(), {}, {}, m_text->toPlainText()};
  const int index = CategoryIndexForSave();
  if (index >= 0) {
    d.categoryId = m_data.categories[index].id;
    d.categoryName = m_data.categories[index].name;
  }
  return d;
}

void CChildView::Restore(const DraftFields& d) {
  m_name->setText(d.name);
  m_tel->setText(d.tel);
  m_email->setText(d.email);
  m_text->setPlainText(d.text.left(kMaxReportText));
  // Only the first category with the draft's id is used. An id that no category has leaves the
  // label as FillFields set it. Tree() cannot be null here because categories exist.
  if (HasCategories() && !d.categoryId.isEmpty()) {
    for (qsizetype i = 0; i < m_data.categories.size(); ++i) {
      if (m_data.categories[i].id != d.categoryId) continue;
      SetCategoryText(m_data.categories[i].name);
      const QStringList paths = CategoryPaths(m_data.categories);
      Tree()->SelectPath(paths[i]);
      break;
    }
  }
}

void CChildView::SetField(const QString& field, const QString& value) {
  if (field == QLatin1String("name")) m_name->setText(value);
  else if (field == QLatin1String("tel")) m_tel->setText(value);
  else if (field == QLatin1String("email")) m_email->setText(value);
  else if (field == QLatin1String("text")) m_text->setPlainText(value);
}

bool CChildView::ChooseCategory(const QString& path) {
  if (!Tree()) return false;
  QTreeWidgetItem* item = m_tree->FindPath(path);
  if (!item) return false;
  // The list is opened first so that itemPointed with final 1 sets the label, schedules the draft
  // and closes the list again.
  OpenCategories();
  m_tree->setCurrentItem(item);
  emit m_tree->itemPointed(item->text(0), 1);  // as a double click on it
  return true;
}

QString CChildView::Describe() const {
  // Only the text's length is reported, not its content.
  QString cat = m_category ? m_category->text().chopped(3) : QString();
  return QStringLiteral("name=%1 tel=%2 email=%3 category=%4 textlen=%5")
      .arg(m_name->text(), m_tel->text(), m_email->text(), cat)
      .arg(m_text->toPlainText().size());
}
