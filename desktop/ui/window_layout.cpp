/*
 * Places window rectangles inside an area, cutting the size to the area before choosing a
 * position.
 */
#include "desktop/ui/window_layout.h"

#include <algorithm>

namespace tsltool {

QRect FitInside(const QRect& area, const QRect& proposed) {
    // Cut first, so that the upper limits below never fall under the lower ones, as std::clamp
    // requires.
    const QSize size = proposed.size().boundedTo(area.size());
    const int x = std::clamp(proposed.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(proposed.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

QList<QRect> CascadeRects(const QRect& area, int count, int step) {
    QList<QRect> rects;
    const QSize size = kDeviceWindowSize.boundedTo(area.size());
    step = std::max(step, 1);
    // How many steps fit before a window would leave the area (at least one position).
    const int room = std::min(area.width() - size.width(), area.height() - size.height());
    // In an 800 by 600 area with step 30, room is min(160, 120) = 120, giving 5 positions; the
    // sixth window starts at the top left again.
    const int positions = std::max(room / step + 1, 1);
    for (int i = 0; i < count; ++i) {
        const int k = i % positions;
        rects.append(QRect(area.topLeft() + QPoint(k * step, k * step), size));
    }
    return rects;
}

}  // namespace tsltool
