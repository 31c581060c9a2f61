/*
 * Places the fixed-size report window. With no caller rectangle it centres the window on the first
 * work area. Otherwise it picks the work area nearest a probe point 12 pixels inside the
 * rectangle's top-left corner, centres the window on the rectangle and then pulls it into that
 * area.
 */
#include "report/ReportPlacement.h"

#include <algorithm>
#include <climits>

namespace hv::report {

namespace {

// Squared distance from p to the nearest point of r, zero when p lies inside; e.g. r = QRect(0, 0,
// 100, 100) has right() 99, so p (103, 96) gives dx 4, dy 0 and 16.
long long DistanceSquared(const QRect& r, const QPoint& p) {
  const long long dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
  const long long dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
  return dx * dx + dy * dy;
}

// Moves r into area; a window larger than the area keeps its top-left corner inside.
QRect Inside(QRect r, const QRect& area) {
  // Right and bottom are pulled in first, left and top last, so for a window larger than the area
  // the last moves win and its top-left edge lies on the area's edge.
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

}  // namespace

QRect PlaceReportWindow(const ReportArgs& a, const QList<QRect>& workAreas) {
  QRect window(0, 0, kReportWidth, kReportHeight);
  if (workAreas.isEmpty()) return window;
  // A zero or negative size counts as no rectangle: the window is centred on the first work area.
  if (a.rectWidth <= 0 || a.rectHeight <= 0) {
    window.moveCenter(workAreas.first().center());
    return Inside(window, workAreas.first());
  }
  // Computed in 64 bits: the numbers come from another program's argument string.
  const long long left = a.rectLeft, top = a.rectTop;
  // Clamping to half the int range keeps both values representable as int with headroom for the
  // QRect arithmetic that follows.
  const QPoint probe(int(std::clamp(left + 12, (long long)INT_MIN / 2, (long long)INT_MAX / 2)),
                     int(std::clamp(top + 12, (long long)INT_MIN / 2, (long long)INT_MAX / 2)));
  QRect area = workAreas.first();
  long long best = LLONG_MAX;
  // The strict comparison keeps the earliest area on ties, so the first (primary) area wins when
  // several are equally far.
  for (const QRect& w : workAreas) {
    const long long d = DistanceSquared(w, probe);
    if (d < best) {
      best = d;
      area = w;
    }
  }
  // E.g. left 100 and width 800 give cx 500 and x = 500 - 242 = 258, before Inside pulls the
  // window into the chosen area.
  const long long cx = left + a.rectWidth / 2, cy = top + a.rectHeight / 2;
  const int x = int(std::clamp(cx - kReportWidth / 2, (long long)INT_MIN / 2, (long long)INT_MAX / 2));
  const int y = int(std::clamp(cy - kReportHeight / 2, (long long)INT_MIN / 2, (long long)INT_MAX / 2));
  window.moveTo(x, y);
  return Inside(window, area);
}

}  // namespace hv::report
