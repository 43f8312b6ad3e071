/*
 * Runs the frame around the device windows: menu commands act on the active MDI window or on all
 * of them, and a filter on the whole application hands Tab and Enter to the active device. A new
 * window gets callbacks into the frame, through which it reports connections for the recent list
 * and asks to be activated. The Recent and Windows lists are rebuilt just before they are shown,
 * so they hold no state between openings. The recent list is loaded in the constructor and stored
 * in the destructor, once the device windows are gone.
 */
#include "desktop/ui/main_window.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QSettings>
#include <QStyle>
#include <QTimer>

#include "desktop/ui/about_box.h"
#include "desktop/ui/app_texts.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_child.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/settings_store.h"
#include "desktop/ui/window_layout.h"

namespace tsltool {
namespace {

constexpr int kSweepPeriodMs = 1000;

// Null both for no subwindow and for one that holds some other widget, so callers need a single
// test.
deviceWndClass* DeviceOf(QMdiSubWindow* sub) {
    return sub != nullptr ? qobject_cast<deviceWndClass*>(sub->widget()) : nullptr;
}

}  // namespace

mainWndClass::mainWndClass() : mdi_(new QMdiArea), recent_(std::make_unique<RecentConnections>()) {
    setWindowTitle(kTitleText);
    setWindowIcon(AppIcon());
    setCentralWidget(mdi_);
    // The menus come before the activation handler below, which uses viewMenu_.
    buildMenus();
    {
        // The block lets go of the settings store as soon as the list is loaded; the destructor
        // opens its own.
        std::unique_ptr<QSettings> store = OpenSettingsStore();
        recent_->load(*store);
    }
    // Qt sends a null subwindow when none is active any more, and the View menu is then emptied.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (deviceWndClass* device = DeviceOf(sub))
            device->activated();
        else
            viewMenu_->clear();
    });
    sweepTimer_ = new QTimer(this);
    connect(sweepTimer_, &QTimer::timeout, this, &mainWndClass::sweepPool);
    sweepTimer_->start(kSweepPeriodMs);
    // Installed on the application, not the frame, so that it sees a key before whichever widget
    // has the focus.
    qApp->installEventFilter(this);
}

// Deleting the windows here matters: left to Qt they would go with the base class, after recent_
// is destroyed, while their connectionNoted callbacks still refer to it.
mainWndClass::~mainWndClass() {
    qApp->removeEventFilter(this);
    // The device windows go first (each gives its connection back), then the list is kept.
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        delete sub;
    std::unique_ptr<QSettings> store = OpenSettingsStore();
    recent_->store(*store);
}

// The id goes into the action's data, where action() looks it up.
QAction* mainWndClass::addCommand(QMenu* menu, const QString& text, int id) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    return action;
}

QAction* mainWndClass::action(int id) const {
    // The search covers the submenus too. The isValid test skips actions without data, such as
    // separators, whose toInt would read as 0. Null when no action has the id.
    for (QAction* a : findChildren<QAction*>())
        if (a->data().isValid() && a->data().toInt() == id) return a;
    return nullptr;
}

void mainWndClass::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    connect(addCommand(file, "&Open Connection", kCmdOpenConnection), &QAction::triggered, this,
            [this] { openDeviceWindow(recent_->at(0), true); });
    recentMenu_ = file->addMenu("Open &Recent");
    // Tied to the File menu's opening, so the submenu is filled before the user can reach it.
    connect(file, &QMenu::aboutToShow, this, &mainWndClass::rebuildRecentMenu);
    connect(addCommand(file, "&Close", kCmdClose), &QAction::triggered, this,
            &mainWndClass::closeActive);
    file->addSeparator();
    connect(addCommand(file, "&Preserve Desktop", kCmdPreserveDesktop), &QAction::triggered, this,
            &mainWndClass::preserveDesktop);
    connect(addCommand(file, "&Restore Desktop", kCmdRestoreDesktop), &QAction::triggered, this,
            &mainWndClass::restoreDesktop);
    file->addSeparator();
    connect(addCommand(file, "Run &Script...", kCmdRunScript), &QAction::triggered, this,
            &mainWndClass::runScript);
    file->addSeparator();
    connect(addCommand(file, "&Quit", kCmdQuit), &QAction::triggered, qApp, &QApplication::quit);

    windowsMenu_ = menuBar()->addMenu("&Windows");
    connect(addCommand(windowsMenu_, "&Cascade", kCmdCascade), &QAction::triggered, this,
            &mainWndClass::cascade);
    connect(addCommand(windowsMenu_, "Tile &Horizontally", kCmdTileHorizontally),
            &QAction::triggered, this, &mainWndClass::tileHorizontally);
    connect(addCommand(windowsMenu_, "Tile &Vertically", kCmdTileVertically), &QAction::triggered,
            this, &mainWndClass::tileVertically);
    windowsMenu_->addSeparator();
    connect(addCommand(windowsMenu_, "&Arrange Icons", kCmdArrangeIcons), &QAction::triggered, this,
            &mainWndClass::arrangeIcons);
    connect(windowsMenu_, &QMenu::aboutToShow, this, &mainWndClass::rebuildWindowList);

    viewMenu_ = menuBar()->addMenu("&View");
    // One handler serves whatever entries the View menu holds at the time. An entry without data
    // reads as id 0, and ids outside the view range are ignored.
    connect(viewMenu_, &QMenu::triggered, this, [this](QAction* a) {
        const int id = a->data().toInt();
        if (id < kFirstViewCommand || id > kLastViewCommand) return;
        if (deviceWndClass* device = activeDevice()) device->viewCommand(id);
    });

    QMenu* help = menuBar()->addMenu("&Help");
    // The help item has no behaviour of its own.
    addCommand(help, "&Using TS&&L Tool", kCmdUsing);
    help->addSeparator();
    connect(addCommand(help, "&About T&&SL Tool", kCmdAbout), &QAction::triggered, this,
            &mainWndClass::showAbout);
}

// Each entry keeps its position in the list, not the record, so the menu has to be rebuilt when
// the list changes. The third entry has id 0x4802 and opens recent_->at(2).
void mainWndClass::rebuildRecentMenu() {
    recentMenu_->clear();
    for (int i = 0; i < recent_->count(); ++i) {
        // No mnemonic in a description: an "&" shows as itself.
        QString text = QString::fromStdString(TextOf(recent_->at(i).description));
        QAction* a = addCommand(recentMenu_, text.replace('&', "&&"), kCmdFirstRecent + i);
        connect(a, &QAction::triggered, this, [this, i] { openRecent(i); });
    }
}

void mainWndClass::rebuildWindowList() {
    // Everything after "Arrange Icons" is the list of open windows.
    QList<QAction*> actions = windowsMenu_->actions();
    // Arrange Icons is the fifth action, at index 4, so keep is 5 and the old separator goes along
    // with the old window entries.
    const int keep = actions.indexOf(action(kCmdArrangeIcons)) + 1;
    for (int i = keep; i < actions.size(); ++i) {
        windowsMenu_->removeAction(actions[i]);
        // removeAction only detaches the action; without the delete, old entries would pile up as
        // children of the menu.
        delete actions[i];
    }
    const QList<QMdiSubWindow*> subs = mdi_->subWindowList();
    if (subs.isEmpty()) return;
    windowsMenu_->addSeparator();
    for (int i = 0; i < subs.size(); ++i) {
        // The digit after "&" is the mnemonic: the first window reads "&1" and its title. From the
        // tenth on the mnemonic is the first digit, so it repeats.
        QAction* a =
            addCommand(windowsMenu_, QString("&%1 %2").arg(i + 1).arg(subs[i]->windowTitle()),
                       kCmdFirstWindow + i);
        a->setCheckable(true);
        a->setChecked(subs[i] == mdi_->activeSubWindow());
        QMdiSubWindow* sub = subs[i];
        // The entry holds a bare pointer to the subwindow. Rebuilding at each opening of the menu
        // drops the entries of windows closed since.
        connect(a, &QAction::triggered, this, [this, sub] { mdi_->setActiveSubWindow(sub); });
    }
}

deviceWndClass* mainWndClass::activeDevice() const {
    return DeviceOf(mdi_->activeSubWindow());
}

// The order matters: options and callbacks are set and the window is shown, placed and activated
// before connectIfAuto, so a connection made there already finds the frame listening. The returned
// pointer is good until the window closes, since closing deletes it.
deviceWndClass* mainWndClass::openDeviceWindow(const ConnectionSettings& from, bool,
                                               const ViewOptions* options) {
    auto* device = new deviceWndClass(from, viewMenu_);
    if (options != nullptr) device->setViewOptions(*options);
    device->connectionNoted = [this](const ConnectionSettings& record) { recent_->note(record); };
    QMdiSubWindow* sub = mdi_->addSubWindow(device);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(AppIcon());
    device->activateSelf = [this, sub] { mdi_->setActiveSubWindow(sub); };
    // A window without a size of its own would open as a bare title bar; the area's placement
    // moves each new one further down, past its edge after a few.
    sub->resize(kDeviceWindowSize);
    sub->show();
    // A maximised window is left alone, as its size follows the area.
    if (!sub->isMaximized()) sub->setGeometry(FitInside(mdi_->viewport()->rect(), sub->geometry()));
    mdi_->setActiveSubWindow(sub);
    device->connectIfAuto();
    return device;
}

void mainWndClass::openRecent(int index) {
    // The index may come from a menu entry or a caller, so it is checked against the list as it is
    // now.
    if (index < 0 || index >= recent_->count()) return;
    openDeviceWindow(recent_->at(index), false);
}

void mainWndClass::closeActive() {
    if (QMdiSubWindow* sub = mdi_->activeSubWindow()) sub->close();
}

void mainWndClass::cascade() {
    QList<QMdiSubWindow*> subs = mdi_->subWindowList();
    // Minimised windows keep their place and take no slot in the cascade.
    subs.removeIf([](QMdiSubWindow* s) { return s->isMinimized(); });
    if (subs.isEmpty()) return;
    // Each window one title bar below and right of the one before, all at a usable size.
    const int step = subs[0]->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, subs[0]);
    const QList<QRect> rects = CascadeRects(mdi_->viewport()->rect(), subs.size(), step);
    QMdiSubWindow* active = mdi_->activeSubWindow();
    for (int i = 0; i < subs.size(); ++i) {
        // Back to the normal state first, so that a maximised window can take the rectangle it is
        // given.
        subs[i]->showNormal();
        subs[i]->setGeometry(rects[i]);
        subs[i]->raise();  // later ones in front, so every title bar shows
    }
    // Raising changed the stacking order; this brings the window the user was working in back to
    // the front.
    if (active != nullptr) mdi_->setActiveSubWindow(active);
}

void mainWndClass::tileHorizontally() {
    // One above the other, each the full width.
    QList<QMdiSubWindow*> subs = mdi_->subWindowList();
    subs.removeIf([](QMdiSubWindow* s) { return s->isMinimized(); });
    if (subs.isEmpty()) return;
    const QRect area = mdi_->viewport()->rect();
    // The empty check above also guards this division. It rounds down: three windows in a height
    // of 500 get 166 each, leaving 2 pixels free at the bottom.
    const int height = area.height() / static_cast<int>(subs.size());
    for (int i = 0; i < subs.size(); ++i) {
        subs[i]->showNormal();
        subs[i]->setGeometry(0, i * height, area.width(), height);
    }
}

void mainWndClass::tileVertically() {
    // Side by side, each the full height.
    QList<QMdiSubWindow*> subs = mdi_->subWindowList();
    subs.removeIf([](QMdiSubWindow* s) { return s->isMinimized(); });
    if (subs.isEmpty()) return;
    const QRect area = mdi_->viewport()->rect();
    // Rounded down as well: three windows in a width of 1000 get 333 each, with 1 pixel left over
    // at the right.
    const int width = area.width() / static_cast<int>(subs.size());
    for (int i = 0; i < subs.size(); ++i) {
        subs[i]->showNormal();
        subs[i]->setGeometry(i * width, 0, width, area.height());
    }
}

void mainWndClass::arrangeIcons() {
    // Minimised windows in a row along the bottom edge.
    const QRect area = mdi_->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
        if (!sub->isMinimized()) continue;
        const QSize size = sub->size();
        // The position is relative to the area: a 30 pixel high icon in a 600 pixel area sits at y
        // 570.
        sub->move(x, area.height() - size.height());
        x += size.width();
    }
}

void mainWndClass::showAbout() {
    OpenAboutBox(kWebAddress);
}

void mainWndClass::sweepPool() {
    ConnectionPool::instance().sweep();
}

bool mainWndClass::eventFilter(QObject* watched, QEvent* event) {
    // Modal boxes run their own keys, and an open menu or list takes Enter to choose an item.
    if (event->type() != QEvent::KeyPress || forwardingKey_ ||
        QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
        return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // All other keys go on to their widget as usual.
    if (!tab && !enter) return QMainWindow::eventFilter(watched, event);
    // Tab and Enter belong to the active device window; without one they are dropped.
    if (deviceWndClass* device = activeDevice()) {
        // Qt reports Shift+Tab as Backtab on most platforms, but Tab with the Shift modifier
        // counts as well. For Enter the shift is ignored.
        const bool shift = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        // Resets the flag however the block is left; if it stayed set, Tab and Enter would never
        // be taken again.
        const QScopedValueRollback<bool> forwarding(forwardingKey_, true);
        device->tabEnter(enter, tab && shift);
    }
    return true;
}

void mainWndClass::closeEvent(QCloseEvent* event) {
    event->accept();
    // The application does not quit by itself when its last window closes, so closing the frame
    // has to ask for it.
    QApplication::quit();
}

}  // namespace tsltool
