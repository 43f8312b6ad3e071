/*
 * Reads TSLTOOL_SETTINGS anew at each call, an empty value counting as unset. Both branches use
 * the INI format, and the caller owns the result.
 */
#include "desktop/ui/settings_store.h"

#include <QSettings>
#include <QString>

namespace tsltool {

std::unique_ptr<QSettings> OpenSettingsStore() {
    const QString file = qEnvironmentVariable("TSLTOOL_SETTINGS");
    if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Tessaly R&D",
                                       "Tessaly Desktop Tool");
}

}  // namespace tsltool
