#pragma once

#include "report/ReportArgs.h"

#include <QList>
#include <QRect>

// Where the report window goes: 484 x 582, centred over the calling program's rectangle (or on
// the screen when none was given), and always wholly inside the work area of the screen nearest
// to the rectangle's top-left corner (+12, +12), whichever edge the rectangle crosses.
namespace hv::report {

inline constexpr int kReportWidth = 484;
inline constexpr int kReportHeight = 582;

// workAreas: one per screen, the first the primary one. An empty list places at (0, 0).
QRect PlaceReportWindow(const ReportArgs& args, const QList<QRect>& workAreas);

}  // namespace hv::report
