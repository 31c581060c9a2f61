// The sound-recording upload page (URL_SOUND_UPLOAD): a multipart post with the file in the
// field "file". What came is in the request log (file name, content type, size); the page
// answers RETCODE 100, or the configured sound_upload_retcode to refuse.
#include "tools/simulator/SimService.h"

#include <QJsonArray>
#include <QJsonObject>

SimResponse SimService::SoundUploadPage(const SimRequest& req) const {
  QJsonArray fields, files;
  int code = 100;
  if (!DecodeMultipart(req.Header("Content-Type"), req.body, fields, files)) {
    code = 113;  // not a multipart post
  } else {
    bool hasFile = false;
    for (const QJsonValue& f : files)
      hasFile = hasFile || f.toObject().value(QStringLiteral("name")).toString() == QLatin1String("file");
    if (!hasFile) code = 113;
  }
  if (code == 100) code = m_config.value(QStringLiteral("sound_upload_retcode")).toInt(100);
  SimResponse r;
  r.body = QStringLiteral("<RETCODE>%1</RETCODE>").arg(code).toUtf8();
  return r;
}
