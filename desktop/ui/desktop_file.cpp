#include "desktop/ui/desktop_file.h"

#include <memory>

#include <QFile>
#include <QSaveFile>
#include <QSettings>

namespace tsltool {
namespace {

constexpr const char* kDesktopFileValue = "Desktop File";
// The value is a 512-byte buffer: the path and at least one NUL.
constexpr qsizetype kDesktopFileValueSize = 512;
constexpr qint64 kCountSize = 4;

}  // namespace

QString DesktopFileName(const QString& chosen) {
    if (chosen.right(4).contains('.')) return chosen;
    return chosen + ".tsd";
}

bool WriteDesktopFile(const QString& path, const std::vector<ConnectionSettings>& records,
                      QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QString("Cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    const auto count = static_cast<uint32_t>(records.size());
    const char countBytes[4] = {static_cast<char>(count), static_cast<char>(count >> 8),
                                static_cast<char>(count >> 16), static_cast<char>(count >> 24)};
    file.write(countBytes, sizeof countBytes);
    auto bytes = std::make_unique<SettingsBytes>();
    for (const ConnectionSettings& record : records) {
        WriteSettings(record, bytes.get());
        file.write(reinterpret_cast<const char*>(bytes->data()), kSettingsSize);
    }
    if (!file.commit()) {
        *error = QString("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<std::vector<ConnectionSettings>> ReadDesktopFile(const QString& path,
                                                               QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QString("Cannot open %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    uint8_t countBytes[4];
    if (file.read(reinterpret_cast<char*>(countBytes), kCountSize) != kCountSize) {
        *error = QString("%1 is not a desktop file: it has no record count.").arg(path);
        return std::nullopt;
    }
    const auto count =
        static_cast<int32_t>(countBytes[0] | countBytes[1] << 8 | countBytes[2] << 16 |
                             static_cast<uint32_t>(countBytes[3]) << 24);
    if (count < 0) {
        *error = QString("%1 is not a desktop file: its record count is %2.").arg(path).arg(count);
        return std::nullopt;
    }
    // The size is checked before anything is allocated, so a huge count costs nothing.
    const qint64 needed = kCountSize + static_cast<qint64>(count) * kSettingsSize;
    if (file.size() < needed) {
        *error =
            QString("%1 is cut short: it should hold %2 connection records.").arg(path).arg(count);
        return std::nullopt;
    }
    std::vector<ConnectionSettings> records(static_cast<size_t>(count));
    auto bytes = std::make_unique<SettingsBytes>();
    for (ConnectionSettings& record : records) {
        if (file.read(reinterpret_cast<char*>(bytes->data()), kSettingsSize) !=
                static_cast<qint64>(kSettingsSize) ||
            !ReadSettings(bytes->data(), kSettingsSize, &record)) {
            *error = QString("Cannot read %1: %2").arg(path, file.errorString());
            return std::nullopt;
        }
    }
    return records;
}

QString LoadDesktopFileValue(QSettings& store) {
    QString path = store.value(kDesktopFileValue).toString();
    // What a 512-byte buffer read back holds.
    const qsizetype nul = path.indexOf(QChar(0));
    if (nul >= 0) path.truncate(nul);
    return path.left(kDesktopFileValueSize - 1);
}

void StoreDesktopFileValue(QSettings& store, const QString& path) {
    store.setValue(kDesktopFileValue, path.left(kDesktopFileValueSize - 1));
    store.sync();
}

}  // namespace tsltool
