// One connection's MDI child: the four settings pages on tabs until a page connects, then the
// connection's children (register editor and/or script console).
//
// The UI thread and the polling thread share one engine::DeviceContext per connected window:
// - The UI thread (this window, its register editor, the script console) reads and writes the
//   context's fields only with context->lock held, and never waits for anything while holding
//   it. It never calls the connection: the polling thread is its only user (poll_device.h).
// - Reads and writes go to the thread as RegisterRequest jobs (submitRead, submitWrite); a job
//   is the thread's until its busy flag clears. The UI thread waits for a job in two places
//   only, the register editor's CSV dump and LCD picture; the connect itself runs on a worker
//   thread (connect_job.h) and the window never waits for it.
// - Who frees the context: the window, while it has not connected; once polling has started,
//   the thread. The window destroys its children (they read the context) before it calls
//   requestStop, and touches the context no more after that; the thread ends after its cycle,
//   gives the connection back to the pool, closes the script state and deletes the context.
#pragma once
#include <functional>
#include <memory>
#include <thread>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "desktop/engine/device_context.h"
#include "desktop/engine/plc_connection.h"
#include "desktop/script/console_panel.h"
#include "desktop/ui/connection_settings.h"
#include "desktop/ui/settings_page.h"
#include "desktop/ui/view_options.h"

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
    // The register editor's added columns and poll interval; set before connecting to start
    // the editor with them.
    const ViewOptions& viewOptions() const { return *viewOptions_; }
    void setViewOptions(const ViewOptions& options) { *viewOptions_ = options; }
    bool connected() const { return connection_ != nullptr; }
    engine::PLCConnection* connection() const { return connection_; }
    // The window's context: its own until connected, then shared with the polling thread
    // (read it under its lock), which frees it after the window has gone.
    engine::DeviceContext* context() const { return context_; }

    containerWndClass* container() const { return container_; }
    QTabBar* tabBar() const { return tabs_; }
    QMenu* viewMenu() const { return viewMenu_; }
    // The script console of a connected window that has one; null otherwise.
    script::ScriptConsolePanel* scriptConsole() const { return scriptConsole_; }
    // Brings the script console to the front of the container (its tab becomes current).
    void showScriptConsole();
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
    // Shared with the register editor, which changes it from its View menu.
    std::unique_ptr<ViewOptions> viewOptions_;
    engine::DeviceContext* context_;
    QString title_;  // the context title, kept here too so the window never waits for its lock
    engine::PLCConnection* connection_ = nullptr;
    std::thread poller_;
    QMenu* viewMenu_;
    QTabBar* tabs_;
    containerWndClass* container_;
    QPointer<script::ScriptConsolePanel> scriptConsole_;
};

}  // namespace tsltool
