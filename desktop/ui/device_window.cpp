/*
 * Runs one connection's window from choosing settings to showing live data. The constructor builds
 * four pages that edit one shared record; a page reports passed checks to applyView and an opened
 * connection to onConnected, which fills the context, starts the polling thread and swaps the
 * pages for the editor and console. Keys, commands and focus are passed on to the container.
 * Whether poller_ is joinable decides who frees the context, and a null container_ marks a window
 * being destroyed.
 */
#include "desktop/ui/device_window.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <QMenu>
#include <QTabBar>

#include "desktop/engine/poll_device.h"
#include "desktop/script/console_panel.h"
#include "desktop/script/script_console.h"
#include "desktop/ui/app_texts.h"
#include "desktop/ui/message_box.h"

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/register_editor.h"
#include "desktop/ui/traffic_window.h"

namespace tsltool {
namespace {

constexpr int kMargin = 4;

}  // namespace

// The pages keep a pointer to settings_, so the record must outlive them; the destructor deletes
// the container first for that reason.
deviceWndClass::deviceWndClass(const ConnectionSettings& from, QMenu* viewMenu, QWidget* parent)
    : QWidget(parent),
      settings_(std::make_unique<ConnectionSettings>(from)),
      viewOptions_(std::make_unique<ViewOptions>()),
      context_(engine::newDeviceContext()),
      title_("Open connection..."),
      viewMenu_(viewMenu) {
    std::snprintf(context_->title, sizeof context_->title, "%s", "Open connection...");
    setWindowTitle("Open a connection...");
    // Lets the window itself take the focus, which focusInEvent then hands to the shown child.
    setFocusPolicy(Qt::StrongFocus);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("tabs");
    container_ = new containerWndClass(this, this);
    container_->setObjectName("container");

    for (PageKind kind : {PageKind::kTcp, PageKind::kRtu, PageKind::kAscii, PageKind::kSymax}) {
        auto* page = new SettingsPage(kind, settings_.get(), container_);
        page->activateDeviceWindow = [this] {
            // Looked up when the page calls, because the owner sets activateSelf after
            // construction.
            if (activateSelf) activateSelf();
        };
        page->checksPassed = [this](const EditorView& view) { applyView(view); };
        page->connected = [this](engine::PLCConnection* connection,
                                 const ConnectionSettings& record) {
            onConnected(connection, record);
        };
        container_->addChild(page);
    }
    const PageKind chosen = PageKindForType(settings_->type);
    SettingsPage* first = page(chosen);
    container_->rebuildTabs(tabs_);
    container_->showChild(first, viewMenu_);
    // The page kind serves as the tab number, so the enum's values must follow the order in which
    // the loop above adds the pages.
    tabs_->setCurrentIndex(static_cast<int>(chosen));
    // Connected after the first tab is chosen, so that choice does not show the page a second
    // time.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        // An empty tab bar reports -1.
        if (index < 0) return;
        auto* child = qobject_cast<QWidget*>(tabs_->tabData(index).value<QObject*>());
        container_->showChild(child, viewMenu_);
    });
    first->setFocus();
    layoutChildren();
}

void deviceWndClass::connectIfAuto() {
    // Only records of the four known types connect by themselves.
    if (!settings_->autoConnect || settings_->type < kModbusTcp || settings_->type > kSymax) return;
    // Goes the same way as a click on Connect, so the page's checks still apply.
    if (SettingsPage* chosen = page(PageKindForType(settings_->type))) chosen->connectPressed();
}

deviceWndClass::~deviceWndClass() {
    // The children (the register editor) read the context: they go before the thread may
    // free it.
    delete container_;
    // Events and calls that arrive during the rest of the destruction test this and return.
    container_ = nullptr;
    if (poller_.joinable()) {
        // The thread ends after its current cycle, gives the connection back and frees the
        // context; the window does not wait for that.
        engine::requestStop(context_);
        // Needed because destroying a std::thread that is still joinable ends the program.
        poller_.detach();
    } else {
        // Never connected: no thread owns the context, and there is no connection.
        delete context_;
    }
}

// Gives null once destroyPages has emptied the list, so callers must test the result.
SettingsPage* deviceWndClass::page(PageKind kind) const {
    for (const auto& child : container_->children())
        if (auto* p = qobject_cast<SettingsPage*>(child.data()); p && p->kind() == kind) return p;
    return nullptr;
}

void deviceWndClass::setCaption(const QString& text) {
    setWindowTitle(text.isEmpty() ? title_ : QString("%1: %2").arg(title_, text));
}

void deviceWndClass::applyView(const EditorView& view) {
    // The polling thread shares these fields once it runs; the lock also keeps the group
    // consistent for a reader.
    std::lock_guard<std::mutex> hold(context_->lock);
    context_->kind = view.kind;
    context_->polling = view.polling;
    std::copy(view.route.begin(), view.route.end(), context_->route);
    context_->readCount = view.readCount;
    context_->file = view.file;
    context_->noMultiWrites = view.noMultiWrites;
    context_->noSingleWrites = view.noSingleWrites;
    context_->visibleRows = view.visibleRows;
}

void deviceWndClass::onConnected(engine::PLCConnection* connection,
                                 const ConnectionSettings& record) {
    {
        // The context is filled completely before the thread starts, and the inner block drops the
        // lock first so the new thread is not held up by it.
        std::lock_guard<std::mutex> hold(context_->lock);
        // snprintf cuts a long description to the buffer and still ends it with a NUL.
        std::snprintf(context_->title, sizeof context_->title, "%s",
                      TextOf(record.description).c_str());
        context_->statusText[0] = '\0';
        context_->connection = connection;
        // The polling thread gives the connection back through this function, so it needs no
        // knowledge of the pool.
        context_->releaseConnection = [](engine::PLCConnection* c) {
            ConnectionPool::instance().release(c);
        };
        context_->stop = false;
        context_->first = record.startRegister;
        context_->timeout = record.timeout;
        // With no interval chosen, the context keeps the one it already has.
        if (viewOptions_->pollIntervalMs != kPollNotChosen)
            context_->readInterval = viewOptions_->pollIntervalMs;
    }
    try {
        // From here on the thread owns the context, and the destructor takes its other branch.
        poller_ = engine::startPolling(context_);
    } catch (const std::system_error&) {
        // Without its thread the window cannot work: it stays on its pages, and the
        // connection goes back to the pool.
        context_->connection = nullptr;
        // No lock is needed, since no thread was started. Clearing both fields keeps the context
        // from referring to a connection that the pool has back.
        context_->releaseConnection = nullptr;
        ConnectionPool::instance().release(connection);
        ShowError(this, kTitleText, "The polling thread could not be started");
        return;
    }
    *settings_ = record;
    // Cleared before the record is noted, so the noted copy does not ask to connect by itself.
    settings_->autoConnect = 0;
    if (connectionNoted) connectionNoted(*settings_);
    title_ = QString::fromStdString(TextOf(settings_->description));
    // Must be set before showChild below: the View menu gets its Traffic item only when
    // connected() is true.
    connection_ = connection;
    // Deletion is deferred, so the page whose handler led here still exists when this method
    // returns.
    container_->destroyPages();
    // The register editor is shown when the record has it; the script console's text window
    // is shown only without the editor, else it waits behind its tab.
    QWidget* shown = nullptr;
    if (record.registerEditor) {
        // The editor gets the window's own options object, so changes made there show up in
        // viewOptions(). addChild gives it its parent.
        auto* editor = new regEditWndClass(context_, nullptr, viewOptions_.get());
        editor->setWindowTitle("Register Editor");
        container_->addChild(editor);
        shown = editor;
    }
    if (record.scriptConsole) {
        auto* console = new script::ScriptConsolePanel;
        console->setWindowTitle("Script Console");  // the text of its tab
        container_->addChild(console);
        console->hide();
        console->setHost(script::openScriptHost(context_, console->console()));
        scriptConsole_ = console;
        if (shown == nullptr) shown = console;
    }
    container_->showChild(shown, viewMenu_);
    // The editor is added first, so with both children its tab is number 0 and current, matching
    // the child just shown. Signals are blocked during the rebuild, so the two must agree already.
    container_->rebuildTabs(tabs_);
    layoutChildren();
}

void deviceWndClass::showScriptConsole() {
    if (container_ == nullptr || !scriptConsole_) return;
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabData(i).value<QObject*>() == scriptConsole_.data()) {
            // If this tab is already current no signal comes, but the console is then the child on
            // show.
            tabs_->setCurrentIndex(i);  // shows the child through currentChanged
            return;
        }
    // Without tabs the console is the sole child, so it is shown directly.
    container_->showChild(scriptConsole_, viewMenu_);
}

void deviceWndClass::tabEnter(bool enter, bool shift) {
    if (container_ == nullptr) return;  // being destroyed
    container_->tabEnter(enter, shift);
}

void deviceWndClass::viewCommand(int id) {
    if (container_ == nullptr) return;
    container_->viewCommand(id);
}

void deviceWndClass::showTraffic() {
    if (connection_ == nullptr) return;
    TrafficWindow::showFor(connection_, title_, window());
}

void deviceWndClass::activated() {
    if (container_ == nullptr) return;
    // The View menu is handed in from outside and may hold another window's items, so it is filled
    // again on activation.
    container_->buildViewMenu(viewMenu_);
}

void deviceWndClass::layoutChildren() {
    if (container_ == nullptr) return;
    // A 400 by 300 window leaves 392 by 292 at (4, 4). With a tab bar 24 high, the container
    // starts at y = 28 and is 268 high.
    QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (tabs_->count() > 0) {
        tabs_->show();
        const int height = tabs_->sizeHint().height();
        tabs_->setGeometry(area.x(), area.y(), area.width(), height);
        // setTop keeps the bottom edge, so the area shrinks instead of moving down.
        area.setTop(area.top() + height);
    } else {
        tabs_->hide();
    }
    container_->setGeometry(area);
}

void deviceWndClass::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void deviceWndClass::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Keeps the keyboard with the shown child instead of this window, which has no input of its
    // own.
    if (container_ != nullptr) container_->reshowChild();
}

}  // namespace tsltool
