#pragma once

#include "report/ReportData.h"
#include "report/ReportDraft.h"
#include "report/ReportNet.h"

#include <QNetworkAccessManager>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class CTreeDropList;

// The report form (CChildView): what the service knows of the support, the customer's name,
// telephone and e-mail, the category and the report text, and the save to the save page.
class CChildView : public QWidget {
  Q_OBJECT

 public:
  enum class SaveOutcome { InputMissing, Saved, Refused, NetworkFailed };

  CChildView(const hv::report::ReportData& data, const QString& savePage, const hv::report::ProxySettings& proxy,
             hv::report::ReportDraft* draft, QWidget* parent = nullptr);

  // Checks the input and posts the report. Messages are shown here; the window decides on
  // closing from the outcome.
  SaveOutcome Save();

  // The representative's hands, for the test input of the program.
  void SetField(const QString& field, const QString& value);
  bool ChooseCategory(const QString& path);
  QString Describe() const;

  // Puts a draft's values into the fields.
  void Restore(const hv::report::DraftFields& d);
  hv::report::DraftFields Current() const;
  QString Placeholder() const { return m_placeholder; }
  bool HasCategories() const { return !m_data.categories.isEmpty(); }

 signals:
  void messageBox(const QString& text, int style);

 private:
  void Build();
  // The category list, made on first use (null without categories).
  CTreeDropList* Tree();
  void FillFields();
  void OpenCategories();
  void CloseCategories();
  void SetCategoryText(const QString& label);
  int CategoryIndexForSave() const;
  void DraftChanged();
  QPlainTextEdit* TextEdit() const;

  hv::report::ReportData m_data;
  QString m_savePage;
  hv::report::ProxySettings m_proxy;
  hv::report::ReportDraft* m_draft;
  QString m_placeholder;
  QLineEdit* m_name = nullptr;
  QLineEdit* m_tel = nullptr;
  QLineEdit* m_email = nullptr;
  QPushButton* m_category = nullptr;
  CTreeDropList* m_tree = nullptr;  // see Tree()
  QPlainTextEdit* m_text = nullptr;
  bool m_treeOpen = false;
  QTimer m_draftTimer;
  QNetworkAccessManager m_net;
};
