#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// The paths of a recording upload. The names come from the viewer over the message bus, and the
// console deletes the local file afterwards, so nothing here lets a name reach a file outside
// the recording folder.
namespace hv::session {

// The day's folder name of a recording: "yyyy-MM-dd" (the local date).
QString RecordingDayFolder(const QDate& day);

// A screen recording is named by its bare file name: no folder part, not "." or "..", no
// control characters.
bool IsBareFileName(const QString& name);

// The sound-file list of a sound recording: paths separated by "|" or line breaks (neither can
// be part of a file name the viewer writes); empty entries and surrounding blanks dropped.
QStringList SplitSoundFileList(const QString& list);

// The existing regular file path names, resolved (links followed; a relative path is taken
// below folder), when it lies inside folder or a folder below it; empty otherwise.
QString FileInsideFolder(const QString& folder, const QString& path);

// Where a screen recording goes: the local file in the day's folder of the recording folder,
// and the agent's folder and its day's folder below the network recording folder.
struct RecordUpload {
  QString LocalPath;
  QString RemotePath;
  QString RemoteUserFolder;
  QString RemoteDateFolder;
};

// Fills upload from the recording folder, the network recording folder, the login ID, the day
// and the viewer's file name. False, with the reason in why, when any of them is unusable.
bool MakeRecordUpload(const QString& recordingFolder, const QString& networkFolder, const QString& loginId,
                      const QDate& day, const QString& fileName, RecordUpload* upload, QString* why);

}  // namespace hv::session
