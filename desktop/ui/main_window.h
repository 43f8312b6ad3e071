// The frame: the MDI area with the device windows, the menus, the recent connections and the
// once-a-second sweep of the connection pool.
#pragma once
#include <functional>
#include <memory>

#include <QMainWindow>

#include "desktop/ui/recent_connections.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

namespace tsltool {

class deviceWndClass;
struct ViewOptions;

// Command ids of the menu entries (kept in each action's data).
enum MenuCommand : int {
    kCmdCascade = 40010,
    kCmdAbout = 40014,
    kCmdTileHorizontally = 40015,
    kCmdTileVertically = 40016,
    kCmdClose = 40022,
    kCmdQuit = 40023,
    kCmdArrangeIcons = 40025,
    kCmdOpenConnection = 40028,
    kCmdPreserveDesktop = 40031,
    kCmdRestoreDesktop = 40032,
    kCmdRunScript = 40040,
    kCmdUsing = 57670,
    kCmdFirstWindow = 0x4000,
    kCmdFirstRecent = 0x4800,
};

class mainWndClass : public QMainWindow {
    Q_OBJECT
  public:
    mainWndClass();
    ~mainWndClass() override;

    QMdiArea* mdiArea() const { return mdi_; }
    QMenu* viewMenu() const { return viewMenu_; }
    QMenu* recentMenu() const { return recentMenu_; }
    QMenu* windowsMenu() const { return windowsMenu_; }
    RecentConnections& recent() { return *recent_; }
    // The action of a command id, from any menu built so far.
    QAction* action(int id) const;

    deviceWndClass* activeDevice() const;
    // Opens a device window from a record at the default size, wholly inside the MDI area
    // (the flag, which once chose between two sizes, no longer matters). `options` start its
    // register editor's added columns and poll interval.
    deviceWndClass* openDeviceWindow(const ConnectionSettings& from, bool sized,
                                     const ViewOptions* options = nullptr);
    void openRecent(int index);
    void closeActive();
    void cascade();
    void tileHorizontally();
    void tileVertically();
    void arrangeIcons();
    void showAbout();
    void sweepPool();
    // Rebuilds "Open Recent" from the recent list.
    void rebuildRecentMenu();
    // Preserve and Restore Desktop (desktop_commands.cpp).
    void preserveDesktop();
    void restoreDesktop();
    // Restore Desktop without the file chooser (a desktop file named on the command line).
    void restoreDesktopFile(const QString& path);
    // The desktop file chooser: a save or an open dialog starting at `initial`; an empty name
    // means cancelled. Tests replace it.
    std::function<QString(bool save, const QString& initial)> chooseDesktopFile;
    // File > Run Script (script_commands.cpp): a .lua file run in the active window's script
    // console. The chooser gives an empty name when cancelled; tests replace it.
    void runScript();
    std::function<QString()> chooseScriptFile;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    void rebuildWindowList();
    QAction* addCommand(QMenu* menu, const QString& text, int id);

    QMdiArea* mdi_;
    QMenu* windowsMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QTimer* sweepTimer_;
    // Set while a Tab or Enter is on its way to the active window: the key the container sends
    // its child passes this filter instead of being taken again.
    bool forwardingKey_ = false;
    std::unique_ptr<RecentConnections> recent_;
};

}  // namespace tsltool
