#pragma once

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

class QLabel;
class QPropertyAnimation;
class QTimer;
class QToolButton;

// The window controls of the panels and dialogs, on Qt widgets with the one style sheet. Each
// takes the keyboard focus and carries an accessible name (the caller gives it the label text).

// A list header whose titles end in "…" when a column is too narrow for them, instead of being
// cut mid-letter (the style sheet's header drawing ignores the header's elide mode). The full
// title stays the section's accessible text.
class CElidingHeader : public QHeaderView {
 public:
  explicit CElidingHeader(QWidget* parent = nullptr) : QHeaderView(Qt::Horizontal, parent) {}
  // The title as the section draws it at its current width.
  QString ShownTitle(int logicalIndex) const;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

// A drop-down list. A change of the chosen entry (by mouse or keys) emits selectionChanged
// with the control's number and the new index (the list message 2434).
class CSkinCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit CSkinCombo(int controlId, QWidget* parent = nullptr);
  int ControlId() const { return m_id; }
  int AddString(const QString& text);
  void DeleteString(int index) { removeItem(index); }
  void SetCurSel(int index) { setCurrentIndex(index); }
  int GetCurSel() const { return currentIndex(); }
  void ResetContent() { clear(); }

 signals:
  void selectionChanged(int controlId, int index);

 private:
  int m_id;
};

// A one-line edit with a prompt shown while it is empty and, optionally, a button inside its
// right end that emits command with the edit's number (a search or browse button). The button
// is its own tab stop after the edit.
class CSkinEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CSkinEdit(int controlId, QWidget* parent = nullptr);
  void SetDefaultText(const QString& prompt) { setPlaceholderText(prompt); }
  // An icon (or, without one, the text) for the inner button; accessibleName names it.
  void SetButton(const QIcon& icon, const QString& text, const QString& accessibleName);
  QToolButton* Button() const { return m_button; }
  void SetSel(int start, int end) { setSelection(start, end - start); }
  void ReplaceSel(const QString& text) { insert(text); }

 signals:
  void command(int controlId);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int m_id;
  QToolButton* m_button = nullptr;
};

// A multi-line plain-text edit with a prompt while empty. Tab and Shift+Tab move the focus
// (a tab character is never typed into a message); lengthLimit (> 0) caps the text.
class CMultiLineEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CMultiLineEdit(QWidget* parent = nullptr);
  void SetDefaultText(const QString& prompt) { setPlaceholderText(prompt); }
  void SetLengthLimit(int units);

 private:
  int m_limit = 0;
};

// A flat push button that shows only its text (the panels' command links and tool buttons).
// Checkable when asked; Enter and Space press it.
class CTextButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CTextButton(const QString& text, QWidget* parent = nullptr);
  void SetCheck(bool checked);
  void SetTextColor(const QColor& color);
};

// A date field with a calendar pop-up; keys change the day, month and year.
class CDatePicker : public QDateEdit {
  Q_OBJECT
 public:
  explicit CDatePicker(QWidget* parent = nullptr);
  QDate GetTime() const { return date(); }
  void SetTime(const QDate& d) { setDate(d); }
};

// A short notice laid over the lower part of its parent that fades away by itself. Screen
// readers are told the text when it appears.
class CToastWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CToastWnd(QWidget* parent);
  void Show(const QString& text, int durationMs = 2000);
  QString Text() const;

 private:
  void Place();
  QLabel* m_label;
  QTimer* m_timer;
  QPointer<QPropertyAnimation> m_fade;
};

// A tree of items built from "/"-separated paths ("Network/VPN"), in the order given. A click
// or the arrow keys emit itemPointed with the item's label; a double click or Enter emits
// itemChosen (the final choice).
class CSkinTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CSkinTree(QWidget* parent = nullptr);
  // Adds the path's items that are not there yet; returns the last one.
  QTreeWidgetItem* AddPath(const QString& path);
  // The position of the current item in pre-order (-1 without one).
  int CurrentPreOrderIndex() const;

 signals:
  void itemPointed(const QString& label);
  void itemChosen(const QString& label);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
