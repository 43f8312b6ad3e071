/*
 * Saves and loads a list of connection records with an optional text for each, and remembers the
 * last path in the settings store. Writing goes count, records, view block; reading follows the
 * same order and relies on the file position, so ReadViews must run straight after the last
 * record. Bad counts or records fail the load, while a bad view block merely yields empty texts.
 * Integers are put together byte by byte, which keeps the format little-endian on any host.
 */
#include "desktop/ui/desktop_file.h"

#include <algorithm>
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
// The view block: this tag, then per record a 16-bit little-endian length and that many bytes.
constexpr char kViewTag[8] = {'T', 'S', 'D', 'V', 'I', 'E', 'W', '1'};
// The largest length the 16-bit field can hold.
constexpr size_t kViewTextMax = 65535;

// The view texts after the records, or empty texts when the rest of the file is not that block.
std::vector<std::string> ReadViews(QFile& file, size_t count) {
    // Stays untouched as the fallback: an early return hands back these empty texts, not a
    // half-read set.
    std::vector<std::string> views(count);
    // Caps the read at the largest valid block, however long the file's tail is. Two records allow
    // 2 * 65537 + 8 = 131082 bytes.
    const qint64 most = static_cast<qint64>(count) * (2 + kViewTextMax) + sizeof kViewTag;
    const QByteArray rest = file.read(std::min(most, file.size() - file.pos()));
    if (rest.size() < static_cast<qsizetype>(sizeof kViewTag) ||
        !rest.startsWith(QByteArray(kViewTag, sizeof kViewTag)))
        return views;
    std::vector<std::string> read(count);
    qsizetype at = sizeof kViewTag;
    const auto bytes = reinterpret_cast<const uint8_t*>(rest.constData());
    for (std::string& text : read) {
        // Both length bytes must be present before they are read, and the text is checked the same
        // way below.
        if (at + 2 > rest.size()) return views;
        // Low byte first: 0x2C 0x01 gives 44 + 256 = 300.
        const qsizetype length = bytes[at] | bytes[at + 1] << 8;
        at += 2;
        if (at + length > rest.size()) return views;
        text.assign(rest.constData() + at, static_cast<size_t>(length));
        at += length;
    }
    // Bytes after the last text are ignored.
    return read;
}

}  // namespace

QString DesktopFileName(const QString& chosen) {
    // "plant" becomes "plant.tsd" and "plant.v2" is kept, but "plant.backup" becomes
    // "plant.backup.tsd" because its dot lies further back than four characters.
    if (chosen.right(4).contains('.')) return chosen;
    return chosen + ".tsd";
}

bool WriteDesktopFile(const QString& path, const std::vector<ConnectionSettings>& records,
                      QString* error, const std::vector<std::string>* views) {
    // QSaveFile writes to a temporary file and replaces the target in commit, so leaving before
    // that keeps the old file.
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
        // The write results need no test here: QSaveFile remembers a failed write and commit then
        // returns false.
        file.write(reinterpret_cast<const char*>(bytes->data()), kSettingsSize);
    }
    // With a different number of texts the block is left out, since a reader matches texts to
    // records by position alone.
    if (views != nullptr && views->size() == records.size()) {
        file.write(kViewTag, sizeof kViewTag);
        for (const std::string& view : *views) {
            // The stored length and the bytes written must agree, or the entries after this one
            // would be read from the wrong place.
            const size_t length = std::min(view.size(), kViewTextMax);
            const char lengthBytes[2] = {static_cast<char>(length), static_cast<char>(length >> 8)};
            file.write(lengthBytes, sizeof lengthBytes);
            file.write(view.data(), static_cast<qint64>(length));
        }
    }
    if (!file.commit()) {
        *error = QString("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<std::vector<ConnectionSettings>> ReadDesktopFile(const QString& path, QString* error,
                                                               std::vector<std::string>* views) {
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
    // A longer file is accepted because the view block may follow. A count of zero needs four
    // bytes and loads as an empty list.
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
    // Reached after the records have loaded, so a failed load leaves the caller's texts as they
    // were.
    if (views != nullptr) *views = ReadViews(file, records.size());
    return records;
}

QString LoadDesktopFileValue(QSettings& store) {
    QString path = store.value(kDesktopFileValue).toString();
    // What a 512-byte buffer read back holds.
    const qsizetype nul = path.indexOf(QChar(0));
    if (nul >= 0) path.truncate(nul);
    // At most 511 characters, the same limit StoreDesktopFileValue applies.
    return path.left(kDesktopFileValueSize - 1);
}

void StoreDesktopFileValue(QSettings& store, const QString& path) {
    store.setValue(kDesktopFileValue, path.left(kDesktopFileValueSize - 1));
    // Writes the value out now instead of at some later time.
    store.sync();
}

}  // namespace tsltool
