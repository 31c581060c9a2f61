#pragma once

#include <QString>

#include <cstdint>

// How the remote-support settings page turns stored values into choices on screen and back. The
// stored forms are what the viewer program reads, so they are kept exactly; a stored value the
// page does not know is shown as the nearest safe choice and written back in a known form.
namespace hv::settings {

// The flags word after the value 12 in the PC options block.
inline constexpr uint32_t kRemoveWallpaper = 0x20000000u;
inline constexpr uint32_t kMoveLines = 0x40000000u;
inline constexpr uint32_t kAutoRecord = 0x10000000u;
inline constexpr int kFlagsOffset = 84;  // in the 92-byte PC block

// The minute lists: entry 0 "not used", entries 1..7 the minutes below.
inline constexpr int kMinuteChoices[] = {1, 3, 5, 10, 15, 30, 60};
inline constexpr int kMinuteEntries = 8;
int MinutesToEntry(int minutes);  // an unknown value is entry 0
int EntryToMinutes(int entry);    // entry 0 and unknown entries are 0

// Network mode: "R" high speed; general is "J" for true colour and "Z" below it.
bool IsHighSpeedNetwork(char transferLetter);
char TransferLetter(bool highSpeed, int colorDepth);
// Control mode: "D" high speed, "P" graphic (any other letter is shown as graphic).
bool IsHighSpeedControl(char controlLetter);
char ControlLetter(bool highSpeed);

// PC colour depth list: 2, 8, 16 (15 too), 24.
inline constexpr int kPcDepths[] = {2, 8, 16, 24};
int PcDepthEntry(int depth);  // unknown: the true-colour entry
int PcDepthOfEntry(int entry);
// Entries the PC list offers on a screen of this depth (0 when it could not be read: all).
int PcEntryCount(int screenDepth);

// Mobile colour depth lists: 2, 4, 6, 8, 15.
inline constexpr int kMobileDepths[] = {2, 4, 6, 8, 15};
int MobileDepthEntry(int depth);  // unknown: the high-colour entry
int MobileDepthOfEntry(int entry);
// Entries a mobile list offers on a screen of this depth: the depths the screen can show (the
// list is in rising order, so only its end is cut and an entry keeps its index).
int MobileEntryCount(int screenDepth);

// A stored depth above the screen's is lowered to it; a screen depth of 0 changes nothing.
int LimitDepth(int stored, int screenDepth);

// True-colour quality: 0 low (10), 1 middle (50), 2 high (90). A stored quality outside 10..100
// counts as 75 (middle).
int QualityChoice(int storedQuality);
int QualityOfChoice(int choice);
// The quality buttons are usable only for true colour over the general network mode.
inline bool QualityEnabled(bool highSpeedNetwork, int colorDepth) { return !highSpeedNetwork && colorDepth == 24; }

// The recording row by the login answer's function flags.
struct RecordingRow {
  bool autoEnabled = false;  // the auto-start box can be changed
  bool autoForced = false;   // the service records every session: the box shows checked
  bool folderEnabled = false;
  bool networkFolder = false;  // the folder shown is the service's NETWORKRECORDPATH
};
RecordingRow RecordingRowFor(int functionFlags);

// The default recording folder inside the document folder.
QString DefaultRecordFolder(const QString& docFolder);

}  // namespace hv::settings
