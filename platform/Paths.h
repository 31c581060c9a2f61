#pragma once

#include <QString>

// Where Helvora keeps its files on this machine. Every folder follows the XDG folders and can be
// moved with an environment variable, so tests run isolated and side by side:
//   HV_PROGRAM_DIR   program folder (default: the folder of the running executable)
//   HV_CONFIG_DIR    settings tree       (default: $XDG_CONFIG_HOME/helvora)
//   HV_DOCUMENTS_DIR all-users documents (default: $XDG_DOCUMENTS_DIR or ~/Documents)
//   HV_RUNTIME_DIR   message-bus sockets and locks (default: $XDG_RUNTIME_DIR/helvora, else
//                    helvora-<uid> in the shared temporary folder, $TMPDIR or /tmp)
//   HV_CACHE_DIR     the user's own temporary files (default: $XDG_CACHE_HOME/helvora or
//                    ~/.cache/helvora); never the shared temporary folder
//   HV_DESKTOP_DIR   desktop launchers   (default: $XDG_DESKTOP_DIR or ~/Desktop)
//
// Every folder and file Helvora writes belongs to its user alone: folders 0700, files 0600,
// whatever the umask. A folder that another user owns, or that is a symbolic link, is refused
// with a log line: RuntimeDir, CacheDir and TempFolder then return an empty text, and their
// callers keep nothing there.
namespace hv::paths {

QString ProgramDir();
// The folder of the running executable itself, whatever HV_PROGRAM_DIR says (the current folder
// when the system cannot tell): the program's own modules lie there.
QString ExecutableDir();
QString ConfigDir();
QString DocumentsDir();
QString RuntimeDir();
QString CacheDir();
QString DesktopDir();

// The folder `name` in the user's own temporary folder (CacheDir), made private; the stand-in
// for a folder in the system's temporary folder. Empty when it cannot be had.
QString TempFolder(const QString& name);

// Makes dir, and every missing folder above it, with mode 0700. An existing dir must be a real
// folder (not a symbolic link) owned by this user; when others may enter it, it is closed to
// 0700. False with the reason in *why otherwise. Folders above an existing dir are not checked.
bool MakePrivateDir(const QString& dir, QString* why = nullptr);

// Restricts a file this program wrote to 0600 (a file that already existed may be wider).
bool MakePrivateFile(const QString& file);

// Replaces `file` (a file of the runtime folder) by `bytes` at once, 0600: written beside it and
// renamed over it, so a reader sees the old text or the new, never half. Not synced to disk: the
// runtime folder does not outlive the session, so there is nothing to keep across a crash.
bool WriteRuntimeFile(const QString& file, const QByteArray& bytes, QString* why = nullptr);

// Overrides the program folder for code that runs outside the staged program (tests).
void SetProgramDirForTesting(const QString& dir);

}  // namespace hv::paths
