#include "Dialogs.h"

// The Qt dialogs that stand behind the seam unless a test installs its own.
DialogSeam& DefaultDialogs();

namespace {
DialogSeam* g_seam = nullptr;
}

DialogSeam& Dialogs() {
    return g_seam ? *g_seam : DefaultDialogs();
}
void SetDialogs(DialogSeam* seam) {
    g_seam = seam;
}
