#pragma once

#include <QString>

// "Kxshortcut.ini": the file through which the chat program gets the agent's favorite addresses
// and short messages. It lives in the user's own temporary folder (never a folder other users
// can write to), its writes are serialised within the process and each replaces the file at
// once, so the chat program reads the old text or the new, never half of one.
namespace hv::shortcut {

inline constexpr char kSection[] = "KXQueryData";
inline constexpr char kShortTextKey[] = "ChatShortText";
inline constexpr char kFavoriteTextKey[] = "ChatFavoriteText";

// The file's path; empty when the user's temporary folder cannot be had.
QString FilePath();

// Writes key=value in the section KXQueryData. Line breaks and other control characters in the
// value become spaces: a value can never add a key or a section of its own. False (with a log
// line) when the file could not be written.
bool WriteValue(const QString& key, const QString& value);

// Overrides the folder of the file (tests).
void SetFolderForTesting(const QString& folder);

}  // namespace hv::shortcut
