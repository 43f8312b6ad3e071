// Desktop files (".tsd"): a signed 32-bit count and that many raw connection records, nothing
// else. The "Desktop File" value of the settings store remembers the last one used.
#pragma once
#include <optional>
#include <vector>

#include <QString>

#include "desktop/ui/connection_settings.h"

class QSettings;

namespace tsltool {

// A name whose last four characters hold no "." gets ".tsd" appended.
QString DesktopFileName(const QString& chosen);

// Writes the whole file or nothing (the old file stays when writing fails); false with a
// message in *error.
bool WriteDesktopFile(const QString& path, const std::vector<ConnectionSettings>& records,
                      QString* error);

// The records, or nothing with a message when the file cannot be read, its count is negative,
// or it holds fewer records than its count says (a huge count is one of those).
std::optional<std::vector<ConnectionSettings>> ReadDesktopFile(const QString& path, QString* error);

// The "Desktop File" value: empty when it or the store is missing.
QString LoadDesktopFileValue(QSettings& store);
void StoreDesktopFileValue(QSettings& store, const QString& path);

}  // namespace tsltool
