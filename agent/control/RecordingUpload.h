#pragma once

#include "agent/session/CopyDataRecords.h"
#include "agent/session/RecordingPaths.h"
#include "common/WebSettings.h"

#include <QString>
#include <QStringList>

// The upload of a viewer's recordings when it finishes one: a screen recording (1333) is copied
// into the agent's day folder below the network recording folder the login answer names, a
// sound recording (1353) is posted to the service file by file. Both run on worker threads and
// remove the local file only once it is safely at the service.
namespace hv::recording {

// A file the viewer may still hold open is tried again: retries more attempts, waitMs apart.
struct DeleteRetry {
  int waitMs = 3000;
  int retries = 5;
};

// The screen recording's thread body: creates the folders, copies the file (overwriting) and
// deletes the local copy. True when the file is at the service and gone here.
bool CopyScreenRecording(const hv::session::RecordUpload& upload, const DeleteRetry& retry = {});

// Everything one sound upload needs, copied when it starts so that nothing is shared with the
// GUI thread or another upload.
struct SoundUploadJob {
  hv::copydata::RecordingRecord record;  // the viewer's record: upload folder and file list
  QString recordingFolder;               // only files inside it are sent (and deleted)
  QString url;                           // the sound-upload page
  QStringList alternateHosts;            // authentication servers to try when no answer comes
  WebSettings web;                       // proxy and transport settings
  QString caFile;
  int timeoutMs = 0;                     // 0: the web client's default
  DeleteRetry retry;
};

// The sound recording's thread body. Each file is posted as the multipart field "file" and
// deleted only when the service answered RETCODE 100; a failure goes on with the next file.
// Returns how many files were uploaded and deleted.
int UploadSoundRecordings(const SoundUploadJob& job);

// The sound-upload page: the login answer's URL_SOUND_UPLOAD, else info.ini [General]
// "SoundUploadUrl"; empty when neither names one.
QString SoundUploadUrl();

// The copy-data handler's entries (GUI thread): check the record, log, and start the upload on
// a worker thread of its own with its own copy of the paths. They never wait for the upload.
void StartScreenRecordUpload(const hv::copydata::RecordingRecord& record);
void StartSoundRecordUpload(const hv::copydata::RecordingRecord& record);

}  // namespace hv::recording
