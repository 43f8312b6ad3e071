/*
 * Holds the process's one options pointer and viewer state; Options() dereferences null until
 * SetViewerOptions has run.
 */
#include "kestrl/viewer_state.h"

namespace kestrl {

namespace {
ViewerOptions* g_options = nullptr;
ViewerState g_viewer;
}  // namespace

void SetViewerOptions(ViewerOptions* o) {
    g_options = o;
}

ViewerOptions& Options() {
    return *g_options;
}

ViewerState& Viewer() {
    return g_viewer;
}

void ResetMinMax(ViewerState* v) {
    for (int i = 0; i < 65536; ++i) {
        // Opposite extremes, so the first reading becomes both minimum and maximum.
        v->minimum[i] = 32767;
        v->maximum[i] = -32768;
    }
}

}  // namespace kestrl
