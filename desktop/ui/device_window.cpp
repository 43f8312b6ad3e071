#include "desktop/ui/device_window.h"

#include <QMenu>
#include <QTabBar>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"

namespace tsltool {
namespace {

constexpr int kMargin = 4;

}  // namespace

deviceWndClass::deviceWndClass(const ConnectionSettings& from, QMenu* viewMenu, QWidget* parent)
    : QWidget(parent),
      settings_(std::make_unique<ConnectionSettings>(from)),
      title_("Open connection..."),
      viewMenu_(viewMenu) {
    setWindowTitle("Open a connection...");
    setFocusPolicy(Qt::StrongFocus);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("tabs");
    container_ = new containerWndClass(this, this);
    container_->setObjectName("container");

    for (PageKind kind : {PageKind::kTcp, PageKind::kRtu, PageKind::kAscii, PageKind::kSymax}) {
        auto* page = new SettingsPage(kind, settings_.get(), container_);
        page->activateDeviceWindow = [this] {
            if (activateSelf) activateSelf();
        };
        page->checksPassed = [this](const EditorView& view) { view_ = view; };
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
    tabs_->setCurrentIndex(static_cast<int>(chosen));
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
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
    if (SettingsPage* chosen = page(PageKindForType(settings_->type))) chosen->connectPressed();
}

deviceWndClass::~deviceWndClass() {
    // Until the polling thread exists to give the connection back as it ends, the window
    // gives it back itself; the next pool sweep then destroys it if nobody else uses it.
    if (connection_ != nullptr) ConnectionPool::instance().release(connection_);
}

SettingsPage* deviceWndClass::page(PageKind kind) const {
    for (const auto& child : container_->children())
        if (auto* p = qobject_cast<SettingsPage*>(child.data()); p && p->kind() == kind) return p;
    return nullptr;
}

void deviceWndClass::setCaption(const QString& text) {
    setWindowTitle(text.isEmpty() ? title_ : QString("%1: %2").arg(title_, text));
}

void deviceWndClass::onConnected(engine::PLCConnection* connection,
                                 const ConnectionSettings& record) {
    *settings_ = record;
    settings_->autoConnect = 0;
    if (connectionNoted) connectionNoted(*settings_);
    title_ = QString::fromStdString(TextOf(settings_->description));
    connection_ = connection;
    container_->destroyPages();
    // The register editor and the script console are not part of this window yet: the
    // connected window shows no child, and so no tabs.
    container_->showChild(nullptr, viewMenu_);
    container_->rebuildTabs(tabs_);
    layoutChildren();
}

void deviceWndClass::tabEnter(bool enter, bool shift) {
    container_->tabEnter(enter, shift);
}

void deviceWndClass::viewCommand(int id) {
    container_->viewCommand(id);
}

void deviceWndClass::activated() {
    container_->buildViewMenu(viewMenu_);
}

void deviceWndClass::layoutChildren() {
    QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (tabs_->count() > 0) {
        tabs_->show();
        const int height = tabs_->sizeHint().height();
        tabs_->setGeometry(area.x(), area.y(), area.width(), height);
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
    container_->reshowChild();
}

}  // namespace tsltool
