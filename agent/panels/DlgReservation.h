#pragma once

#include "agent/panels/ReservationService.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

// The content of the reservation's detail dialog: the headline, the customer's fields (selectable,
// so a phone number or an address can be copied), the request content in a scrolling pane and,
// for mobile and video reservations, up to four thumbnails. A click on a thumbnail fetches the
// full-size file (unless it is there already) and hands it to the desktop's opener.
//
// It leaves AgentThumbnailInfo.ini in the reservation's media folder: removed when the content is
// made, written when it goes, so the file describes the reservation shown last.
class CDlgReservation : public QWidget {
  Q_OBJECT
 public:
  // media: the thumbnails downloaded (nullptr: the dialog without thumbnails).
  CDlgReservation(const hv::reservation::ReservationDetail& detail, const QList<hv::reservation::MediaEntry>* media,
                  const QString& folder, const QString& mediaBase, const QString& extension,
                  const hv::reservation::ReservationService& service, QWidget* parent = nullptr);
  ~CDlgReservation() override;

  // The thumbnails shown, in order (their file names).
  QStringList Thumbnails() const { return m_shown; }
  bool Fetching() const { return m_fetching; }
  // Opens the full-size file of thumbnail i (what its click does).
  void OpenThumbnail(int index);

  // Runs the dialog for a reservation; 0 Run, 1 Complete, -1 Cancel.
  static int Run(QWidget* parent, const hv::reservation::ReservationDetail& detail,
                 const QList<hv::reservation::MediaEntry>* media, const QString& folder, const QString& mediaBase,
                 const QString& extension, const hv::reservation::ReservationService& service);

 signals:
  void fileOpened(const QString& path, bool opened);

 private:
  void FetchDone(const QString& path, bool ok);
  QWidget* MakeThumbnails(const QList<hv::reservation::MediaEntry>& media);

  hv::reservation::ReservationDetail m_detail;
  bool m_withMedia = false;
  QList<hv::reservation::MediaEntry> m_media;
  QString m_folder, m_mediaBase, m_extension;
  hv::reservation::ReservationService m_service;
  QStringList m_shown;
  QList<QToolButton*> m_thumbs;
  QLabel* m_busyText = nullptr;
  QProgressBar* m_busy = nullptr;
  bool m_fetching = false;
  hv::reservation::CancelFlag m_cancel;
  QPointer<QThread> m_worker;
};
