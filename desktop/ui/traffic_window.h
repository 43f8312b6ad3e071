// The traffic window of one connection (View > Traffic): its frames as trace lines, newest at
// the bottom and followed unless the user scrolled back, the counters, Pause, Clear and Save.
// One window per connection, shared by the device windows that share the connection; it
// listens on the connection's wire tap only while it is open, and holds the connection in the
// pool meanwhile. The list is refreshed from the log in batches by a timer, never per frame.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <QWidget>

#include "desktop/ui/traffic_log.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace engine {
class PLCConnection;
class WireTap;
}  // namespace engine

namespace tsltool {

class ConnectionPool;

class TrafficWindow : public QWidget {
    Q_OBJECT
  public:
    // Listens on the connection's tap; `pool` (may be null) holds the connection while the
    // window is open.
    TrafficWindow(engine::PLCConnection* connection, const QString& description,
                  ConnectionPool* pool, QWidget* parent = nullptr);
    ~TrafficWindow() override;

    // The open window of a connection, or null.
    static TrafficWindow* windowOf(const engine::PLCConnection* connection);
    // Shows the connection's window, made (with `parent` as its owner) when there is none.
    static TrafficWindow* showFor(engine::PLCConnection* connection, const QString& description,
                                  QWidget* parent);

    static constexpr int kRefreshMs = 100;

    // The timer's work: the frames since the last refresh into the list, and the counters.
    void refresh();
    void setPaused(bool paused);
    void clearTraffic();
    // Writes every frame the window holds to `path` as trace lines; false (and `error` set)
    // when the file could not be written.
    bool saveTo(const QString& path, QString* error);

    const TrafficLog& log() const { return *log_; }
    QPlainTextEdit* list() const { return list_; }
    // The counters as shown.
    QString countersText() const;
    // The Save button's file chooser; tests replace it. Empty: cancelled.
    std::function<QString()> chooseSaveFile;

  private:
    void saveClicked();

    engine::PLCConnection* connection_;
    engine::WireTap* tap_;
    ConnectionPool* pool_;
    std::unique_ptr<TrafficLog> log_;
    uint64_t next_ = 0;  // the log's number of the next frame to show
    QPlainTextEdit* list_;
    QLabel* counters_;
    QPushButton* pause_;
    QTimer* timer_;
};

}  // namespace tsltool
