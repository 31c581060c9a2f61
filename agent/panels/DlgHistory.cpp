/*
 * Builds two history dialog contents. One is a grid of label and value lines for a support record;
 * the other is a chat transcript view with header lines, a copy button and a save button. Both
 * keep their shown text as lines (m_lines, m_header), so copying and saving give the same "label :
 * value" text as the screen. Saving asks a file chooser, which a static SaveChooser can replace,
 * and writes through QSaveFile so that a failed write leaves any existing file as it was.
 */
#include "agent/panels/DlgHistory.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/Transcript.h"
#include "skin/Controls.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

QString Label(const QString& key) {
  // "OS TYPE" is the one label that is not a language text.
  if (!key.startsWith(QLatin1String("IDS_"))) return key;
  // Language keys are ASCII, so they convert through Latin-1 to the C string Text takes.
  return CPanelPage::Text(key.toLatin1().constData());
}

QLabel* ValueLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);  // a value from the service is never markup
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  l->setWordWrap(true);
  // The accessible name defaults to the value; callers override it with their label.
  l->setAccessibleName(text);
  return l;
}

// A function-local static shared by every CDlgHistoryChat; it stays empty until SetSaveChooser
// sets it.
CDlgHistoryChat::SaveChooser& Chooser() {
  static CDlgHistoryChat::SaveChooser chooser;
  return chooser;
}

}  // namespace

CDlgHistory::CDlgHistory(int supportType, const hv::panels::HistoryDetail& detail, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("DlgHistory"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(8);
  // keys must hold at least kDetailLines entries, because it is indexed without a bound check.
  const QStringList keys = hv::panels::DetailLabelKeys(supportType);
  for (int i = 0; i < hv::panels::kDetailLines; ++i) {
    const QString label = Label(keys[i]);
    // value(i) gives an empty string when the detail holds fewer values, so a short answer shows
    // blank values.
    const QString value = detail.values.value(i);
    auto* l = new QLabel(label, this);
    l->setTextFormat(Qt::PlainText);
    l->setProperty("role", QStringLiteral("subtle"));
    auto* v = ValueLabel(value, this);
    v->setObjectName(QStringLiteral("HistoryDetailValue%1").arg(i));
    v->setAccessibleName(label);
    v->setAccessibleDescription(value);
    grid->addWidget(l, i, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(new QLabel(QStringLiteral(":"), this), i, 1, Qt::AlignTop);
    grid->addWidget(v, i, 2, Qt::AlignTop);
    // The lines are collected in display order, so LineTexts returns exactly what the grid shows.
    m_lines << label + QStringLiteral(" : ") + value;
  }
  grid->setColumnStretch(2, 1);
  setMinimumWidth(420);
}

void CDlgHistoryChat::SetSaveChooser(SaveChooser chooser) { Chooser() = std::move(chooser); }

CDlgHistoryChat::CDlgHistoryChat(const hv::panels::HistoryChat& chat, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DlgHistoryChat"));
  m_start = chat.start;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(6);
  const QString labels[3] = {CPanelPage::Text("IDS_REP1"), CPanelPage::Text("IDS_TIME_START"),
                             CPanelPage::Text("IDS_END_TIME")};
  const QString values[3] = {chat.name, chat.start, chat.end};
  for (int i = 0; i < 3; ++i) {
    auto* l = new QLabel(labels[i], this);
    l->setTextFormat(Qt::PlainText);
    l->setProperty("role", QStringLiteral("subtle"));
    auto* value = ValueLabel(values[i], this);
    value->setAccessibleName(labels[i]);
    grid->addWidget(l, i, 0);
    grid->addWidget(new QLabel(QStringLiteral(":"), this), i, 1);
    grid->addWidget(value, i, 2);
    m_header << labels[i] + QStringLiteral(" : ") + values[i];
  }
  grid->setColumnStretch(2, 1);
  v->addLayout(grid);

  m_view = new CDlgHistoryChatWnd(this);
  m_view->setAccessibleName(CPanelPage::Text("IDS_CHAT_SUPPORT_HISTORY"));
  // TranscriptLines turns the chat lines into the view's lines; the log below records both counts.
  m_view->SetLines(hv::panels::TranscriptLines(chat.lines));
  m_view->setMinimumSize(420, 300);
  v->addWidget(m_view, 1);

  auto* row = new QHBoxLayout();
  row->addStretch(1);
  m_copy = new CTextButton(CPanelPage::Text("IDS_COPY_TRANSCRIPT"), this);
  m_copy->setObjectName(QStringLiteral("HistoryCopyTranscript"));
  m_copy->setAccessibleName(m_copy->text());
  connect(m_copy, &QPushButton::clicked, this, &CDlgHistoryChat::CopyAll);
  m_save = new CTextButton(CPanelPage::Text("IDS_SAVE_TRANSCRIPT"), this);
  m_save->setObjectName(QStringLiteral("HistorySaveTranscript"));
  m_save->setAccessibleName(m_save->text());
  connect(m_save, &QPushButton::clicked, this, &CDlgHistoryChat::Save);
  row->addWidget(m_copy);
  row->addWidget(m_save);
  v->addLayout(row);
  setTabOrder(m_view, m_copy);
  setTabOrder(m_copy, m_save);
  HVLOG(0, "CDlgHistoryChat : %d chat lines, %d transcript lines", int(chat.lines.size()),
        int(m_view->Lines().size()));
}

void CDlgHistoryChat::CopyAll() {
  // The header lines, a blank line, then the transcript: the same text SaveTo writes.
  QApplication::clipboard()->setText(m_header.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + m_view->Text());
}

bool CDlgHistoryChat::SaveTo(const QString& path) const {
  QSaveFile f(path);
  // QSaveFile writes to a temporary file and replaces path only at commit.
  if (!f.open(QIODevice::WriteOnly)) {
    HVLOG(3, "CDlgHistoryChat::SaveTo Err = %s", qUtf8Printable(f.errorString()));
    return false;
  }
  const QByteArray bytes = (m_header.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + m_view->Text()).toUtf8();
  // A short write skips the commit, and the temporary file is discarded when f goes out of scope,
  // so path is left unchanged.
  if (f.write(bytes) != bytes.size() || !f.commit()) {
    HVLOG(3, "CDlgHistoryChat::SaveTo Err = %s", qUtf8Printable(f.errorString()));
    return false;
  }
  HVLOG(0, "CDlgHistoryChat::SaveTo : %d bytes", int(bytes.size()));
  return true;
}

QString CDlgHistoryChat::SuggestedFileName() const {
  QString stamp;
  // Keeps at most 14 digits of the start text: "ab12cd34" gives "chat-1234.txt", and a start with
  // no digit gives "chat-transcript.txt".
  for (QChar c : m_start)
    if (c.isDigit()) stamp += c;
  return QStringLiteral("chat-%1.txt").arg(stamp.isEmpty() ? QStringLiteral("transcript") : stamp.left(14));
}

void CDlgHistoryChat::Save() {
  const QString suggested =
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(SuggestedFileName());
  // A chooser set by SetSaveChooser replaces the desktop dialog; the name is suggested in the
  // Documents folder.
  const QString path =
      Chooser() ? Chooser()(this, suggested)
                : QFileDialog::getSaveFileName(this, CPanelPage::Text("IDS_SAVE_TRANSCRIPT"), suggested,
                                               CPanelPage::Text("IDS_TEXT_FILES") + QStringLiteral(" (*.txt)"));
  // An empty path from either chooser means nothing is saved.
  if (path.isEmpty()) return;
  // A failure is reported through the main control's message box, not shown from this widget.
  if (!SaveTo(path)) AfxMainControl()->PostMessageBox(CPanelPage::Text("IDS_MSG_TRANSCRIPT_SAVE_FAIL"), skin::MB_ICONERROR);
}
