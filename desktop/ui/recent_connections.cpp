/*
 * Holds the recent list as a fixed array of ten records with a count, and moves it between memory
 * and a QSettings store. load fills the slots from the store or resets them, note puts a
 * connection at the head, and store writes the array back. Changes made by note reach the store
 * when the caller calls store. Slots from count_ on hold filler, except that slot 0 holds the
 * defaults while the count is 0.
 */
#include "desktop/ui/recent_connections.h"

#include <algorithm>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace tsltool {
namespace {

QString ValueName(int i) {
    return QString("Connection %1").arg(i);
}

bool EqualIgnoringCase(const TextArea& a, const TextArea& b) {
    return QString::fromStdString(TextOf(a)).compare(QString::fromStdString(TextOf(b)),
                                                     Qt::CaseInsensitive) == 0;
}

}  // namespace

RecentConnections::RecentConnections() : slots_(new ConnectionSettings[kMaxRecent]) {
    fallBack();
}

void RecentConnections::fallBack() {
    for (int i = 0; i < kMaxRecent; ++i)
        slots_[i] = FilledSettings();
    slots_[0] = DefaultSettings();
    count_ = 0;
}

int RecentConnections::load(QSettings& store) {
    bool ok = false;
    const uint version = store.value("Connect Version").toUInt(&ok);
    // A missing or different version discards the whole stored list before a record is decoded.
    if (!ok || version != static_cast<uint>(kConnectVersion)) {
        fallBack();
        return count_;
    }
    // Taken as unsigned, as a 32-bit registry word would be.
    const auto stored = static_cast<uint32_t>(store.value("Connections").toLongLong(&ok));
    // A stored -1 is 4294967295 as unsigned and is cut to 10, so it means a full list.
    const int n = ok ? static_cast<int>(std::min<uint32_t>(stored, kMaxRecent)) : 0;
    int loaded = 0;
    for (int i = 0; i < n; ++i) {
        const QVariant value = store.value(ValueName(i));
        if (value.typeId() != QMetaType::QByteArray) continue;
        const QByteArray bytes = value.toByteArray();
        ConnectionSettings record;
        if (!ReadSettings(reinterpret_cast<const uint8_t*>(bytes.constData()),
                          static_cast<size_t>(bytes.size()), &record) ||
            record.magic != kSettingsMagic)
            continue;
        // Good records close up over skipped ones: if the second of three is bad, the third lands
        // in slot 1.
        slots_[loaded++] = record;
    }
    if (loaded == 0) {
        fallBack();
        return count_;
    }
    for (int i = loaded; i < kMaxRecent; ++i)
        slots_[i] = FilledSettings();
    count_ = loaded;
    return count_;
}

void RecentConnections::store(QSettings& store) const {
    // An empty list leaves the store untouched, so the fallback defaults do not replace saved
    // records.
    if (count_ == 0) return;
    store.setValue("Connect Version", kConnectVersion);
    store.setValue("Connections", count_);
    SettingsBytes bytes;
    for (int i = 0; i < kMaxRecent; ++i) {
        WriteSettings(slots_[i], &bytes);
        store.setValue(ValueName(i), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<qsizetype>(bytes.size())));
    }
    store.sync();
}

bool SameRecentEntry(const ConnectionSettings& e, const ConnectionSettings& r) {
    if (e.type != r.type) return false;
    // Only the first argument's registerEditor is looked at, so the order matters: note passes the
    // stored slot first.
    if (e.registerEditor && !SameRoute(e.editorRoute, r.editorRoute)) return false;
    switch (e.type) {
        case kModbusTcp:
            return e.tcpPort == r.tcpPort && EqualIgnoringCase(e.host, r.host);
        case kModbusRtu:
        case kModbusAscii:
            return e.baud == r.baud && e.parity == r.parity && e.dataBits == r.dataBits &&
                   e.stopBits == r.stopBits && EqualIgnoringCase(e.serialPort, r.serialPort);
        default:
            return true;
    }
}

void RecentConnections::note(const ConnectionSettings& noted) {
    const ConnectionSettings settings = noted;  // the caller may pass one of our own slots
    int match = 0;
    while (match < count_ && !SameRecentEntry(slots_[match], settings))
        ++match;
    if (match == count_) {
        // No match: everything moves down, the tenth falls off.
        match = std::min(count_, kMaxRecent - 1);
        count_ = std::min(count_ + 1, kMaxRecent);
    }
    // The shift starts at the match: with a match at 2, slots 0 and 1 move down and later ones
    // stay.
    for (int i = match; i > 0; --i)
        slots_[i] = slots_[i - 1];
    slots_[0] = settings;
}

}  // namespace tsltool
