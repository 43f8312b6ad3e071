// Desktop files (".tsd"): a signed 32-bit count and that many raw connection records. After
// the records, where a reader of the records alone never looks, a tagged block may follow with
// one short text per record (the window's view options); a file without it, or with a block
// that does not read, still loads. The "Desktop File" value of the settings store remembers the
// last one used.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "desktop/ui/connection_settings.h"

class QSettings;

namespace tsltool {

// A name whose last four characters hold no "." gets ".tsd" appended.
QString DesktopFileName(const QString& chosen);

// Writes the whole file or nothing (the old file stays when writing fails); false with a
// message in *error. With `views` (one text per record, each at most 65535 bytes), the block
// of view texts follows the records.
bool WriteDesktopFile(const QString& path, const std::vector<ConnectionSettings>& records,
                      QString* error, const std::vector<std::string>* views = nullptr);

// The records, or nothing with a message when the file cannot be read, its count is negative,
// or it holds fewer records than its count says (a huge count is one of those). `views`, when
// given, gets one text per record: empty for every record when the file has no view block or
// one that does not read.
std::optional<std::vector<ConnectionSettings>> ReadDesktopFile(
    const QString& path, QString* error, std::vector<std::string>* views = nullptr);

// The "Desktop File" value: empty when it or the store is missing.
QString LoadDesktopFileValue(QSettings& store);
void StoreDesktopFileValue(QSettings& store, const QString& path);

}  // namespace tsltool
