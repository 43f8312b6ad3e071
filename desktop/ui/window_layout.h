// Where the frame puts its device windows: pure geometry on the MDI area's rectangle, so that
// a window always opens, cascades and tiles at a size a user can work with, inside the area.
#pragma once
#include <QList>
#include <QRect>
#include <QSize>

namespace tsltool {

// The size a device window opens at (and the size Cascade gives), cut to the area.
inline constexpr QSize kDeviceWindowSize{640, 480};

// A new window's rectangle: `proposed` moved (and, where the area is smaller, cut) so that it
// lies wholly inside `area`.
QRect FitInside(const QRect& area, const QRect& proposed);

// Cascade: `count` windows of the default size (cut to the area), each `step` pixels right of
// and below the one before; a window that would leave the area starts the next run at the top
// left again.
QList<QRect> CascadeRects(const QRect& area, int count, int step);

}  // namespace tsltool
