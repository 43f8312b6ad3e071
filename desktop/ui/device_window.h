// One connection's MDI child: the four settings pages on tabs until a page connects, then the
// connection's children (register editor and/or script console).
#pragma once
#include <functional>
#include <memory>
#include <thread>

#include <QString>
#include <QWidget>

#include "desktop/engine/device_context.h"
#include "desktop/engine/plc_connection.h"
#include "desktop/ui/connection_settings.h"
#include "desktop/ui/settings_page.h"

class QMenu;
class QTabBar;

namespace tsltool {

class containerWndClass;

class deviceWndClass : public QWidget {
    Q_OBJECT
  public:
    // Copies the record; `viewMenu` is the frame's View menu (may be null in tests).
    deviceWndClass(const ConnectionSettings& from, QMenu* viewMenu, QWidget* parent = nullptr);
    ~deviceWndClass() override;

    // The frame notes each opened connection in its recent list.
    std::function<void(const ConnectionSettings&)> connectionNoted;
    // Brings this window to the front of the MDI area (the page checks do that first).
    std::function<void()> activateSelf;

    const ConnectionSettings& settings() const { return *settings_; }
    bool connected() const { return connection_ != nullptr; }
    engine::PLCConnection* connection() const { return connection_; }
    // The window's context: its own until connected, then shared with the polling thread
    // (read it under its lock), which frees it after the window has gone.
    engine::DeviceContext* context() const { return context_; }
    QString contextTitle() const { return title_; }

    containerWndClass* container() const { return container_; }
    QTabBar* tabBar() const { return tabs_; }
    QMenu* viewMenu() const { return viewMenu_; }
    SettingsPage* page(PageKind kind) const;

    // The last creation step, run once the frame has hooked the window up: a record with the
    // auto-connect flag presses its page's Connect button.
    void connectIfAuto();
    // The title: the context title, or "title: text" when the text is not empty.
    void setCaption(const QString& text);
    // A settings page opened `connection` with the settings `record`.
    void onConnected(engine::PLCConnection* connection, const ConnectionSettings& record);
    void tabEnter(bool enter, bool shift);
    void viewCommand(int id);
    // The window became the active one: the View menu follows it.
    void activated();
    // View > Traffic: the traffic window of this window's connection.
    void showTraffic();
    void layoutChildren();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    // The page's checks passed: the display fields of the context follow them.
    void applyView(const EditorView& view);

    std::unique_ptr<ConnectionSettings> settings_;
    engine::DeviceContext* context_;
    QString title_;  // the context title, kept here too so the window never waits for its lock
    engine::PLCConnection* connection_ = nullptr;
    std::thread poller_;
    QMenu* viewMenu_;
    QTabBar* tabs_;
    containerWndClass* container_;
};

}  // namespace tsltool
