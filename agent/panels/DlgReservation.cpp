/*
 * Shows one reservation request: the client's details, the decoded request text and, when a media
 * list is given, a strip of thumbnails that open the full-size files. A thumbnail click opens the
 * local file when it exists. Otherwise the file is downloaded on a worker thread through the
 * ReservationService callbacks and opened in FetchDone, which always emits fileOpened with the
 * result. The widget deletes the thumbnail information file from the folder when built and writes
 * it again in its destructor, after cancelling any running download and waiting for it for a short
 * time. Run wraps the content in a three-button CBaseDialog and maps the result to 0, 1 or -1.
 */
#include "agent/panels/DlgReservation.h"

#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelDialog.h"
#include "agent/panels/PanelPage.h"
#include "skin/BaseDialog.h"
#include "skin/Skin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace hv::reservation;

namespace {

constexpr int kPaneWidth = 432;
const QSize kThumbSize(96, 72);

QString T(const char* key) { return CPanelPage::Text(key); }

// The thumbnail as a button face: the picture fitted into the frame and, in its corner, a mark
// for a video (a play triangle) or a picture (a small frame).
QIcon ThumbnailIcon(const QString& path, int fileType, qreal dpr) {
  // The pixmap is sized in device pixels (kThumbSize times dpr) and tagged with dpr, so it paints
  // at kThumbSize logical pixels on a scaled screen.
  QPixmap face(kThumbSize * dpr);
  face.setDevicePixelRatio(dpr);
  face.fill(QColor(0xf0, 0xf3, 0xf7));
  QPainter p(&face);
  p.setRenderHint(QPainter::Antialiasing);
  QPixmap picture;
  // A missing path or a picture that cannot be read shows "?" on the grey face instead.
  if (!path.isEmpty() && picture.load(path) && !picture.isNull()) {
    const QPixmap fit = picture.scaled(kThumbSize * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QSizeF logical = QSizeF(fit.size()) / dpr;
    // The fitted picture is centred. At dpr 2 a 400x200 picture scales to 192x96 device pixels,
    // which is 96x48 logical, drawn at (0, 12) in the 96x72 frame.
    p.drawPixmap(QRectF(QPointF((kThumbSize.width() - logical.width()) / 2, (kThumbSize.height() - logical.height()) / 2),
                        logical),
                 fit, QRectF(fit.rect()));
  } else {
    p.setPen(QColor(0x6b, 0x77, 0x85));
    p.drawText(QRect(QPoint(0, 0), kThumbSize), Qt::AlignCenter, QStringLiteral("?"));
  }
  // The 20x20 badge sits 4 pixels in from the bottom-right corner, at (72, 48).
  const QRectF badge(kThumbSize.width() - 24, kThumbSize.height() - 24, 20, 20);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 58, 95, 210));
  p.drawEllipse(badge);
  p.setBrush(Qt::white);
  // Any nonzero fileType draws the play triangle; only 0 draws the frame.
  if (fileType != 0) {
    QPainterPath play;
    play.moveTo(badge.left() + 8, badge.top() + 5);
    play.lineTo(badge.left() + 15, badge.center().y());
    play.lineTo(badge.left() + 8, badge.bottom() - 5);
    play.closeSubpath();
    p.drawPath(play);
  } else {
    p.setPen(QPen(Qt::white, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(badge.adjusted(5, 6, -5, -6), 1.5, 1.5);
  }
  p.end();
  return QIcon(face);
}

QLabel* Value(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  l->setWordWrap(true);
  l->setAccessibleName(text);
  return l;
}

}  // namespace

CDlgReservation::CDlgReservation(const ReservationDetail& detail, const QList<MediaEntry>* media, const QString& folder,
                                 const QString& mediaBase, const QString& extension, const ReservationService& service,
                                 QWidget* parent)
    : QWidget(parent),
      m_detail(detail),
      m_withMedia(media != nullptr),
      m_media(media ? *media : QList<MediaEntry>()),
      m_folder(folder),
      m_mediaBase(mediaBase),
      m_extension(extension),
      m_service(service),
      m_cancel(std::make_shared<std::atomic<bool>>(false)) {
  setObjectName(QStringLiteral("ReservationDetail"));
  // The files are kept ordered by name, as the viewer reads them from the information file.
  std::sort(m_media.begin(), m_media.end(), [](const MediaEntry& a, const MediaEntry& b) { return a.name < b.name; });
  // m_media is sorted once, just above, so the thumbnails, OpenThumbnail's indexes and the file
  // written in the destructor all use one order. The information file is absent while the dialog
  // is open.
  if (!m_folder.isEmpty()) QFile::remove(QDir(m_folder).filePath(QLatin1String(kThumbnailInfoFile)));

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 16, 20, 12);
  v->setSpacing(10);
  auto* headline = new QLabel(detail.clientName + T("IDS_MSG_CUSTOMER_MAKING_RESERVATION"), this);
  headline->setObjectName(QStringLiteral("ReservationHeadline"));
  headline->setTextFormat(Qt::PlainText);
  headline->setWordWrap(true);
  headline->setStyleSheet(QStringLiteral("font-size: 11.5pt; font-weight: 600; color: #1e3a5f;"));
  headline->setAccessibleName(headline->text());
  v->addWidget(headline);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  // An empty phone or e-mail shows the no-information text; the other fields show as received.
  const QString none = T("IDS_NO_INFO2");
  const QList<QPair<const char*, QString>> lines = {
      {"IDS_CUSTOMER_NAME", detail.clientName},
      {"IDS_TEL_NUMBER", detail.clientTel.isEmpty() ? none : detail.clientTel},
      {"IDS_EMAIL", detail.clientEmail.isEmpty() ? none : detail.clientEmail},
      {"IDS_REQUEST_DATE", detail.requestDt},
      {"IDS_RESERVATION_TIME", detail.reservationDt},
      {"IDS_SUPPORT_TYPE", detail.TypeName()}};
  int row = 0;
  for (const auto& [key, value] : lines) {
    auto* label = new QLabel(T(key) + QStringLiteral(" :"), this);
    label->setProperty("role", QStringLiteral("subtle"));
    grid->addWidget(label, row, 0, Qt::AlignTop);
    QLabel* shown = Value(value, this);
    shown->setObjectName(QStringLiteral("ReservationField%1").arg(row));
    shown->setAccessibleName(T(key) + QStringLiteral(": ") + value);
    // setBuddy ties each label to its value for keyboard access.
    label->setBuddy(shown);
    grid->addWidget(shown, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  v->addLayout(grid);

  auto* contentsLabel = new QLabel(T("IDS_CONTENTS") + QStringLiteral(" :"), this);
  contentsLabel->setProperty("role", QStringLiteral("subtle"));
  v->addWidget(contentsLabel);
  // The request text is shown through DecodeContent, read-only; Tab moves focus instead of
  // inserting a tab.
  auto* contents = new QPlainTextEdit(DecodeContent(detail.requestContent), this);
  contents->setObjectName(QStringLiteral("ReservationContents"));
  contents->setReadOnly(true);
  contents->setTabChangesFocus(true);
  contents->setAccessibleName(T("IDS_CONTENTS"));
  contents->setFixedHeight(96);
  contentsLabel->setBuddy(contents);
  v->addWidget(contents);

  // A null media pointer and an empty list differ: a pointer, even to an empty list, gives this
  // section. m_busy, m_busyText and the thumbnail buttons, the only way into OpenThumbnail, exist
  // only here.
  if (m_withMedia) {
    auto* attach = new QLabel(T("IDS_ATTACH_FILE") + QStringLiteral(" :"), this);
    attach->setProperty("role", QStringLiteral("subtle"));
    v->addWidget(attach);
    v->addWidget(MakeThumbnails(m_media));
    auto* busyRow = new QHBoxLayout;
    m_busyText = new QLabel(T("IDS_MSG_GETTING_INFO"), this);
    m_busyText->setObjectName(QStringLiteral("ReservationBusy"));
    m_busyText->setProperty("role", QStringLiteral("subtle"));
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);
    m_busy->setFixedHeight(6);
    m_busy->setTextVisible(false);
    m_busy->setAccessibleName(T("IDS_INFO_GATHERING"));
    busyRow->addWidget(m_busyText);
    busyRow->addWidget(m_busy, 1);
    v->addLayout(busyRow);
    m_busyText->hide();
    m_busy->hide();
  }
  v->addStretch(1);
  setFixedWidth(kPaneWidth);
}

QWidget* CDlgReservation::MakeThumbnails(const QList<MediaEntry>& media) {
  auto* strip = new QWidget(this);
  auto* h = new QHBoxLayout(strip);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  // The first four by name are shown.
  const QList<MediaEntry>& sorted = media;
  // Only the first kMaxThumbnails entries by name get buttons; the rest are not shown.
  for (int i = 0; i < sorted.size() && i < kMaxThumbnails; ++i) {
    const MediaEntry& e = sorted.at(i);
    auto* b = new QToolButton(strip);
    b->setObjectName(QStringLiteral("ReservationThumb%1").arg(i));
    // The thumbnail is looked up under the entry's own name in the folder; the full-size name
    // comes from FullSizeName with the extension.
    b->setIcon(ThumbnailIcon(MediaFilePath(m_folder, e.name), e.fileType, devicePixelRatioF()));
    b->setIconSize(kThumbSize);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("mediaName", e.name);
    const QString full = FullSizeName(e.name, m_extension);
    // The tooltip and accessible name are the full-size name, or the entry name when FullSizeName
    // gives an empty one.
    b->setToolTip(full.isEmpty() ? e.name : full);
    b->setAccessibleName(b->toolTip());
    b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #e1e6ec; border-radius: 6px; padding: 2px; }"
                                    "QToolButton:hover { border-color: #2f6feb; background: #f0f4f9; }"
                                    "QToolButton:focus { border: 2px solid #2f6feb; }"));
    // The captured index is the entry's position in m_shown, which OpenThumbnail reads.
    connect(b, &QToolButton::clicked, this, [this, i] { OpenThumbnail(i); });
    h->addWidget(b);
    m_thumbs << b;
    m_shown << e.name;
    HVLOG(0, "Reservation thumbnail %d: %s", i, qUtf8Printable(e.name));
  }
  // An empty list still gets the strip, holding the no-information text.
  if (sorted.isEmpty()) {
    auto* none = new QLabel(T("IDS_NO_INFO2"), strip);
    none->setProperty("role", QStringLiteral("subtle"));
    h->addWidget(none);
  }
  h->addStretch(1);
  return strip;
}

CDlgReservation::~CDlgReservation() {
  // The flag is shared with the worker's download call; setting it asks the download to stop.
  m_cancel->store(true);
  // The download ends at its next progress call; it gets a few seconds, then is left alone (it
  // only writes its own temporary file and reports to nobody).
  if (m_worker) m_worker->wait(3000);
  // Written with the sorted list when media was given and with null otherwise, matching what the
  // constructor received.
  if (!m_folder.isEmpty() && !WriteThumbnailInfo(m_folder, m_detail, m_withMedia ? &m_media : nullptr, m_mediaBase))
    HVLOG(3, "%s could not be written in %s", kThumbnailInfoFile, qUtf8Printable(m_folder));
}

void CDlgReservation::OpenThumbnail(int index) {
  // Clicks during a download are ignored, so at most one download runs at a time per dialog.
  if (index < 0 || index >= m_shown.size() || m_fetching) return;
  const QString full = FullSizeName(m_shown.at(index), m_extension);
  const QString path = MediaFilePath(m_folder, full);
  // Only names IsOpenableMedia accepts are opened; any other name reports failure through
  // fileOpened without a download.
  if (path.isEmpty() || !IsOpenableMedia(full)) {
    HVLOG(3, "Reservation media: %s is not a picture or video, not opened", qUtf8Printable(full.left(128)));
    emit fileOpened(path, false);
    return;
  }
  // A file already in the folder opens at once, without a download.
  if (QFileInfo::exists(path)) {
    FetchDone(path, true);
    return;
  }
  // Both service callbacks are optional; with no address or no downloader the click ends as a
  // failure.
  const QString url = m_service.mediaUrl ? m_service.mediaUrl(m_mediaBase, full) : QString();
  if (url.isEmpty() || !m_service.download) {
    HVLOG(3, "Reservation media: no usable address for %s", qUtf8Printable(full));
    emit fileOpened(path, false);
    return;
  }
  m_fetching = true;
  m_busyText->show();
  m_busy->show();
  QPointer<CDlgReservation> self(this);
  auto download = m_service.download;
  auto cancel = m_cancel;
  // The worker holds copies of the callback, flag and paths, and reaches the widget only through a
  // queued call guarded by self.
  QThread* worker = QThread::create([self, download, cancel, url, path] {
    const bool ok = download(url, path, cancel);
    QMetaObject::invokeMethod(
        qApp, [self, path, ok] { if (self) self->FetchDone(path, ok); }, Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("ReservationMedia"));
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  // Kept so the destructor can wait for the download.
  m_worker = worker;
  worker->start();
}

void CDlgReservation::FetchDone(const QString& path, bool ok) {
  m_fetching = false;
  if (m_busy) {
    m_busy->hide();
    m_busyText->hide();
  }
  bool opened = false;
  // A download reported as done still counts as failed when the file is not on disk.
  if (!ok || !QFileInfo::exists(path)) {
    HVLOG(3, "Reservation media: %s could not be downloaded", qUtf8Printable(QFileInfo(path).fileName()));
  } else {
    opened = m_service.openFile && m_service.openFile(path);
    HVLOG(opened ? 1 : 3, "Reservation media: %s %s", qUtf8Printable(QFileInfo(path).fileName()),
          opened ? "opened" : "could not be opened");
  }
  // Emitted on every outcome, with false unless openFile reported success.
  emit fileOpened(path, opened);
}

int CDlgReservation::Run(QWidget* parent, const ReservationDetail& detail, const QList<MediaEntry>* media,
                         const QString& folder, const QString& mediaBase, const QString& extension,
                         const ReservationService& service) {
  CBaseDialog dialog(parent);
  dialog.SetTitle(T("IDS_RESERVATION_SUPPORT_REQUEST"));
  dialog.SetButtonText(T("IDS_RUN"), T("IDS_COMPLETE"), T("IDS_CANCEL"));
  auto* content = new CDlgReservation(detail, media, folder, mediaBase, extension, service);
  dialog.SetContent(content);
  const int result = ShowPanelDialog(dialog);
  // IDOK maps to 0, the second button to 1, and any other result, closing included, to -1.
  if (result == skin::IDOK) return 0;
  if (result == CBaseDialog::kButton2) return 1;
  return -1;
}
