#pragma once

#include "skin/BaseDialog.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

// The fields of a favorite: an address's name and address, or a short message's shortcut key
// (read-only) and text. "%", "&" and "+" cannot be kept by the service: they are refused with a
// message whether typed or pasted.
class CDlgFavoriteAdd : public QWidget {
  Q_OBJECT
 public:
  CDlgFavoriteAdd(bool message, QWidget* parent = nullptr);
  QLineEdit* First() const { return m_first; }
  QLineEdit* Second() const { return m_second; }

 signals:
  void refusedCharacter();

 private:
  void Check(QLineEdit* edit, const QString& text);

  QLabel* m_firstLabel;
  QLabel* m_secondLabel;
  QLineEdit* m_first;
  QLineEdit* m_second;
};

// The dialog frame around the fields. Save hands the fields to the save function, which
// answers on the window thread (its worker does the post): on success the dialog closes with
// Save's command; on any refusal it stays open with what was typed.
class CDlgBaseFavoriteAdd : public CBaseDialog {
  Q_OBJECT
 public:
  // The save's outcome: the service's RETCODE (100 saved, any other refused, 0 for an answer
  // without one), or kNotSent when the post reached no server.
  static constexpr int kNotSent = -1;
  using SaveOutcome = std::function<void(int outcome)>;
  using SaveFunction = std::function<void(const QString& first, const QString& second, SaveOutcome done)>;

  CDlgBaseFavoriteAdd(bool message, const QString& title, QWidget* parent = nullptr);
  void SetFields(const QString& first, const QString& second);
  void SetSave(SaveFunction save) { m_save = std::move(save); }
  CDlgFavoriteAdd* Fields() const { return m_fields; }
  // Shows a message over the dialog (title "Helvora Agent"), logged.
  void Message(const QString& text, int style);

 protected:
  void OnButton(int command) override;

 private:
  void Saved(int outcome);

  CDlgFavoriteAdd* m_fields;
  SaveFunction m_save;
  bool m_saving = false;
};
