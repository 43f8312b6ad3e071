// The program's settings store: an INI file under the user's configuration folder, or the file
// that TSLTOOL_SETTINGS names (tests use that).
#pragma once
#include <memory>

class QSettings;

namespace tsltool {

std::unique_ptr<QSettings> OpenSettingsStore();

}  // namespace tsltool
