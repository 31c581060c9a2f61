/*
 * Holds the pure conversions the settings tabs use between stored values and what their widgets
 * show: minutes and time-list entries, option letters and high-speed choices, colour depths and
 * list entries limited by the screen, quality values and radio choices, the login's function flags
 * and the recording row, and the default record folder. Inputs outside the known values map to
 * fixed fallbacks instead of failing, which is what lets Load show any stored value.
 */
#include "agent/panels/SettingsValues.h"

#include <QDir>

#include <iterator>

namespace hv::settings {

// Entry 0 is "not used": minutes equal to kMinuteChoices[1] give 2, and any minutes not in the
// table, 0 included, give 0.
int MinutesToEntry(int minutes) {
  for (int i = 0; i < int(std::size(kMinuteChoices)); ++i)
    if (kMinuteChoices[i] == minutes) return i + 1;
  return 0;
}

// Entry 0 and any entry past the table give 0 minutes.
int EntryToMinutes(int entry) {
  return entry >= 1 && entry <= int(std::size(kMinuteChoices)) ? kMinuteChoices[entry - 1] : 0;
}

bool IsHighSpeedNetwork(char transferLetter) { return transferLetter == 'R'; }

// Example: general network at depth 16 gives 'Z', and at depth 24 gives 'J'.
char TransferLetter(bool highSpeed, int colorDepth) {
  if (highSpeed) return 'R';
  return colorDepth == 24 ? 'J' : 'Z';
}

bool IsHighSpeedControl(char controlLetter) { return controlLetter == 'D'; }
char ControlLetter(bool highSpeed) { return highSpeed ? 'D' : 'P'; }

// 15 and 16 share entry 2; any other depth, 24 or 32 among them, falls to entry 3.
int PcDepthEntry(int depth) {
  switch (depth) {
    case 2: return 0;
    case 8: return 1;
    case 15:
    case 16: return 2;
    default: return 3;
  }
}

// Out-of-range entries, -1 from an empty list included, give 24.
int PcDepthOfEntry(int entry) { return entry >= 0 && entry < int(std::size(kPcDepths)) ? kPcDepths[entry] : 24; }

// A 16-bit screen offers 3 entries and a 2- or 8-bit screen 2; any other value, 0 included, offers
// all 4.
int PcEntryCount(int screenDepth) {
  if (screenDepth == 15 || screenDepth == 16) return 3;
  if (screenDepth == 2 || screenDepth == 8) return 2;
  return 4;
}

// Only the first four depths are checked; every other depth gives entry 4.
int MobileDepthEntry(int depth) {
  for (int i = 0; i < 4; ++i)
    if (kMobileDepths[i] == depth) return i;
  return 4;
}

int MobileDepthOfEntry(int entry) {
  return entry >= 0 && entry < int(std::size(kMobileDepths)) ? kMobileDepths[entry] : 15;
}

// An unknown screen depth of 0 or less offers every entry; otherwise at least one, so the list is
// never empty.
int MobileEntryCount(int screenDepth) {
  if (screenDepth <= 0) return int(std::size(kMobileDepths));
  int n = 0;
  for (int d : kMobileDepths)
    if (d <= screenDepth) ++n;
  return n > 0 ? n : 1;
}

// Example: stored 24 on a 16-bit screen gives 16; a screen depth of 0 leaves the stored value.
int LimitDepth(int stored, int screenDepth) { return screenDepth != 0 && stored > screenDepth ? screenDepth : stored; }

// Values outside 10 to 100 count as 75, the middle; only exactly 10 or 90 pick low or high, so 50
// gives 1.
int QualityChoice(int storedQuality) {
  if (storedQuality < 10 || storedQuality > 100) storedQuality = 75;
  if (storedQuality == 10) return 0;
  if (storedQuality == 90) return 2;
  return 1;
}

// The middle choice stores 50, so a stored 75 loads as middle and is saved back as 50.
int QualityOfChoice(int choice) {
  switch (choice) {
    case 0: return 10;
    case 2: return 90;
    default: return 50;
  }
}

RecordingRow RecordingRowFor(int functionFlags) {
  RecordingRow r;
  // The network-folder bit is read before the offered test, so it is reported even when recording
  // is not offered.
  r.networkFolder = (functionFlags & 0x800) != 0;
  if ((functionFlags & (0x400 | 0x1000)) == 0) return r;  // recording is not offered
  // With the network folder, recording is forced and neither the box nor the folder is left to the
  // agent.
  if (r.networkFolder) {
    r.autoForced = true;
    return r;
  }
  r.autoEnabled = true;
  r.folderEnabled = true;
  return r;
}

QString DefaultRecordFolder(const QString& docFolder) {
  if (docFolder.isEmpty()) return QString();
  // The document folder may come with or without its closing separator.
  return QDir(docFolder).filePath(QStringLiteral("Recorded Files"));
}

}  // namespace hv::settings
