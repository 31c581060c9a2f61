/*
 * Builds a modal message box on CBaseDialog and runs it, returning the answer of the button
 * pressed. The low four bits of the style choose the buttons and their answers; bits 4 to 7 choose
 * the icon. State kept at file level serves every box: the button texts, an answerer that replaces
 * the whole dialog when set, an observer told when a box opens and closes, and the open box for
 * CloseOpenBox. A non-empty m_checkText adds a check box, whose state is left in m_checked.
 */
#include "skin/MessageBox.h"

#include "skin/BaseDialog.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

CMessageBox::ButtonTexts g_texts;
CMessageBox::Answerer g_answerer;
std::function<void(QWidget*, bool)> g_observer;
// A QPointer, so it reads null once the dialog is destroyed.
QPointer<CBaseDialog> g_openBox;

// Vector icons, so they stay sharp at every scale.
QIcon StyleIcon(int style) {
  // Only bits 4 to 7 pick the icon, whatever buttons the low bits choose.
  switch (style & 0xF0) {
    case skin::MB_ICONERROR: return QIcon(QStringLiteral(":/skin/icon-error.svg"));
    case skin::MB_ICONQUESTION: return QIcon(QStringLiteral(":/skin/icon-question.svg"));
    case skin::MB_ICONWARNING: return QIcon(QStringLiteral(":/skin/icon-warning.svg"));
    case skin::MB_ICONINFORMATION: return QIcon(QStringLiteral(":/skin/icon-info.svg"));
    default: return {};
  }
}

// Maps the frame's three buttons to the answers of the style.
class MessageDialog : public CBaseDialog {
 public:
  MessageDialog(int style, QWidget* parent) : CBaseDialog(parent), m_style(style) {}
  int kind() const { return m_style & 0x0F; }

 protected:
  // The first button answers Yes or OK. Any other button answers No or Cancel. A single-button box
  // always answers OK.
  void OnButton(int command) override {
    const bool first = command == kButton1;
    if (kind() == skin::MB_YESNO)
      done(first ? skin::IDYES : skin::IDNO);
    else if (kind() == skin::MB_OKCANCEL)
      done(first ? skin::IDOK : skin::IDCANCEL);
    else
      done(skin::IDOK);
  }
  // Escape or close answers No for Yes/No, Cancel for OK/Cancel, and OK otherwise.
  void OnCancel() override {
    if (kind() == skin::MB_YESNO)
      done(skin::IDNO);
    else
      done(kind() == skin::MB_OKCANCEL ? skin::IDCANCEL : skin::IDOK);
  }

 private:
  int m_style;
};

}  // namespace

void CMessageBox::SetButtonTexts(const ButtonTexts& texts) { g_texts = texts; }
void CMessageBox::SetAnswererForTesting(Answerer answerer) { g_answerer = std::move(answerer); }
void CMessageBox::SetOpenObserver(std::function<void(QWidget*, bool)> observer) { g_observer = std::move(observer); }

void CMessageBox::CloseOpenBox() {
  // Goes through OnCancel, so the answer follows the same rules as Escape.
  if (g_openBox) g_openBox->Cancel();
}

int CMessageBox::MessageBoxW(const QString& title, const QString& text, int style, QWidget* owner) {
  m_checked = false;
  // With an answerer set, no dialog appears. It gets a pointer to m_checked only when a check box
  // would have shown.
  if (g_answerer) return g_answerer(title, text, style, m_checkText.isEmpty() ? nullptr : &m_checked);

  MessageDialog dlg(style, owner);
  dlg.SetTitle(title);

  // Made without a parent; SetContent takes it over.
  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  const QIcon icon = StyleIcon(style);
  if (!icon.isNull()) {
    auto* iconLabel = new QLabel(content);
    iconLabel->setPixmap(icon.pixmap(32, 32));
    iconLabel->setAlignment(Qt::AlignTop);
    iconLabel->setAccessibleName(QStringLiteral("icon"));
    row->addWidget(iconLabel);
    row->addSpacing(12);
  }
  auto* label = new QLabel(text, content);
  label->setObjectName(QStringLiteral("MessageText"));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The text wraps within 280 to 420 px.
  label->setMinimumWidth(280);
  label->setMaximumWidth(420);
  label->setAccessibleName(text);
  row->addWidget(label, 1);
  v->addLayout(row);
  QCheckBox* check = nullptr;
  if (!m_checkText.isEmpty()) {
    check = new QCheckBox(m_checkText, content);
    check->setObjectName(QStringLiteral("DoNotAskAgain"));
    check->setAccessibleName(m_checkText);
    v->addSpacing(10);
    v->addWidget(check);
  }
  // Sized before SetContent so the frame fits the content's real size.
  content->adjustSize();
  dlg.SetContent(content);
  // Message boxes size themselves to the text rather than the fixed frame margins.
  dlg.setMinimumSize(0, 0);
  dlg.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  dlg.adjustSize();

  switch (style & 0x0F) {
    case skin::MB_YESNO: dlg.SetButtonText(g_texts.yes, g_texts.no); break;
    case skin::MB_OKCANCEL: dlg.SetButtonText(g_texts.ok, g_texts.cancel); break;
    default: dlg.SetButtonText(g_texts.ok); break;
  }
  dlg.setAccessibleDescription(text);

  // g_openBox and the observer cover exactly the time Show runs.
  g_openBox = &dlg;
  if (g_observer) g_observer(&dlg, true);
  const int result = dlg.Show();
  if (g_observer) g_observer(&dlg, false);
  g_openBox = nullptr;
  // Read after Show returns, while the dialog still exists; without a check box the result is
  // false.
  m_checked = check && check->isChecked();
  return result;
}
