#pragma once

#include <QString>

// The report being written, kept while the window is open so that a crash or a failed save
// loses nothing: one JSON file per session in the user's own config folder
// ("<config>/report-drafts/<guid key>.json", folder 0700, file 0600). The next start for the
// same session offers it again; a successful save removes it.
namespace hv::report {

struct DraftFields {
  QString name, tel, email, categoryId, categoryName, text;
  bool operator==(const DraftFields&) const = default;
};

class ReportDraft {
 public:
  // Keyed by the guid; a start without a guid is keyed by its room. Neither: no draft.
  ReportDraft(const QString& guid, const QString& roomId);
  bool Enabled() const { return !m_path.isEmpty(); }
  QString Path() const { return m_path; }
  bool Load(DraftFields* out) const;  // false when there is none or it is unreadable
  bool Save(const DraftFields& fields);
  void Remove();

 private:
  QString m_path;
  QString m_guid, m_room;
};

}  // namespace hv::report
