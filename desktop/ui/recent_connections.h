// The last ten connections that opened, most recent first, kept in the settings store as one
// binary value per record.
#pragma once
#include <memory>

#include "desktop/ui/connection_settings.h"

class QSettings;

namespace tsltool {

constexpr int kMaxRecent = 10;
constexpr int32_t kConnectVersion = 2;

class RecentConnections {
  public:
    // Starts as the fallback: slot 0 the defaults, the rest 0xFF bytes, count 0.
    RecentConnections();

    // Any missing, truncated or foreign value is skipped or falls back; never fails.
    int load(QSettings& store);
    // Write failures are not reported: a store that cannot be written keeps its old values.
    void store(QSettings& store) const;
    // A connection opened: it moves to (or enters at) the head of the list.
    void note(const ConnectionSettings& settings);

    int count() const { return count_; }
    const ConnectionSettings& at(int i) const { return slots_[i]; }

  private:
    void fallBack();

    std::unique_ptr<ConnectionSettings[]> slots_;
    int count_ = 0;
};

// True when the two records name the same connection for the recent list.
bool SameRecentEntry(const ConnectionSettings& entry, const ConnectionSettings& settings);

}  // namespace tsltool
