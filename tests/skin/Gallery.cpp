/*
 * Builds one page that holds each kind of panel control with sample contents, laid out in a grid
 * with captions in one column and controls in the next. The label helper ties each caption to its
 * control as buddy and gives the control the same text as its accessible name, so mnemonics and
 * screen readers both reach it. The returned widget belongs to parent, or to the caller when none
 * is given.
 */
#include "tests/skin/Gallery.h"

#include "skin/Controls.h"
#include "skin/ListPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

QWidget* BuildGallery(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(S("Page"));
  page->setAccessibleName(S("Control gallery"));
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(20, 20, 20, 20);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(10);
  int row = 0;
  // Places the label in column 0 and the buddy in column 1 of the current row, then advances row;
  // the '&' that marks the mnemonic letter is dropped from the accessible name, so "&Kind" is
  // announced as "Kind".
  auto label = [&](const char* text, QWidget* buddy) {
    auto* l = new QLabel(S(text), page);
    l->setBuddy(buddy);
    buddy->setAccessibleName(S(text).remove(QLatin1Char('&')));
    grid->addWidget(l, row, 0, Qt::AlignTop);
    grid->addWidget(buddy, row++, 1);
  };

  auto* combo = new CSkinCombo(3050, page);
  for (const char* k : {"Favorite addresses", "Favorite files", "Chat messages", "Mobile chat messages"})
    combo->AddString(S(k));
  label("&Kind", combo);

  auto* search = new CSkinEdit(3101, page);
  search->SetDefaultText(S("Customer name or number"));
  search->SetButton(QIcon(), S("Search"), S("Search"));
  label("&Search", search);

  auto* date = new CDatePicker(page);
  date->SetTime(QDate(2026, 3, 14));
  label("&Date", date);

  auto* message = new CMultiLineEdit(page);
  message->SetDefaultText(S("Type a short message"));
  message->setPlainText(S("안녕하세요. 잠시만 기다려 주세요.\nThank you for waiting."));
  message->setFixedHeight(64);
  label("&Message", message);

  auto* list = new CListPanel(page);
  list->setObjectName(S("GalleryList"));
  list->SetColumns({{S("Type"), 80}, {S("Customer"), 140}, {S("Telephone"), 120}, {S("Waiting"), 0}});
  list->InsertItem(-1, {S("PC"), S("김민수"), S("010-1234-5678"), S("00:02:13")});
  list->InsertItem(-1, {S("Mobile"), S("Jane Doe"), S("02-123-4567"), S("00:00:41")});
  list->InsertItem(-1, {S("Chat"), S("山田太郎"), S("090-1234-5678"), S("00:10:05")});
  list->SetEmptyText(S("No customer is waiting."));
  list->setMinimumHeight(130);
  // The inner view is the buddy rather than the panel, because the view is what takes keyboard
  // focus in the list tests.
  label("&Waiting customers", list->View());
  list->setAccessibleName(S("Waiting customers"));

  auto* empty = new CListPanel(page);
  empty->SetColumns({{S("Name"), 120}, {S("Address"), 200}});
  empty->SetEmptyText(S("No favorite address yet."));
  empty->setMinimumHeight(90);
  label("&Favorites", empty->View());

  auto* tree = new CSkinTree(page);
  for (const char* p : {"Network", "Network/VPN", "Network/Wi-Fi", "Printer", "Printer/Driver", "Account"})
    tree->AddPath(S(p));
  tree->setMinimumHeight(120);
  label("&Category", tree);

  auto* buttons = new QWidget(page);
  auto* row2 = new QHBoxLayout(buttons);
  row2->setContentsMargins(0, 0, 0, 0);
  auto* add = new CTextButton(S("Add"), buttons);
  auto* edit = new CTextButton(S("Edit"), buttons);
  auto* remove = new CTextButton(S("Delete"), buttons);
  // A disabled button is left out of the tab chain, and the keyboard test's stop list skips it
  // too.
  remove->setEnabled(false);
  auto* toggle = new CTextButton(S("Only mine"), buttons);
  toggle->SetCheck(true);
  for (QWidget* b : {static_cast<QWidget*>(add), static_cast<QWidget*>(edit), static_cast<QWidget*>(remove),
                     static_cast<QWidget*>(toggle)})
    row2->addWidget(b);
  row2->addStretch();
  buttons->setAccessibleName(S("Commands"));
  // The button row has no caption of its own, so it fills only column 1 and carries its name
  // directly.
  grid->addWidget(buttons, row++, 1);

  auto* toast = new CToastWnd(page);
  toast->setObjectName(S("ToastWnd"));
  QObject::connect(add, &QPushButton::clicked, toast, [toast] { toast->Show(QStringLiteral("Saved."), 2000); });
  // The empty row after the last control takes the spare height, which keeps the controls at the
  // top.
  grid->setRowStretch(row, 1);
  page->resize(640, 720);
  // The long display time keeps the toast on screen while the page is tested or captured.
  toast->Show(S("The favorite address was saved."), 60000);
  return page;
}
