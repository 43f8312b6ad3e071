/*
 * Keeps a window's children stacked in one area with one of them showing, and shown_ tells the
 * other calls which one that is. showChild sets it, then refreshes the caption and the View menu
 * from it; tabEnter, reshowChild and child commands act on it later. Children are held through
 * QPointer, so one destroyed elsewhere reads as null instead of dangling. Going from pages to
 * connected children takes destroyPages, addChild for the new ones, then showChild and
 * rebuildTabs.
 */
#include "desktop/ui/container_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>

#include "desktop/ui/container_child.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/settings_page.h"

namespace tsltool {

// Walks the window's focus ring from the focused widget, or from root when the focus lies outside
// it. Widgets beyond root are passed over, so Tab on the last control wraps to the first. Back at
// the start without a match, the focus stays put.
void MoveFocusWithin(QWidget* root, bool backwards) {
    QWidget* start = QApplication::focusWidget();
    if (start == nullptr || !root->isAncestorOf(start)) start = root;
    QWidget* w = start;
    // The focus chain is a ring through every widget of the window: bounded by its length.
    for (int guard = 0; guard < 10000; ++guard) {
        w = backwards ? w->previousInFocusChain() : w->nextInFocusChain();
        if (w == nullptr || w == start) return;
        // A widget with a focus proxy is skipped because setFocus on it would land on another
        // widget.
        if (root->isAncestorOf(w) && w->isVisibleTo(root) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr) {
            w->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            // A page scrolled to show other fields brings the focused one into view.
            for (QWidget* up = w->parentWidget(); up != nullptr && up != root;
                 up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(w);
            return;
        }
    }
}

containerWndClass::containerWndClass(deviceWndClass* device, QWidget* parent)
    : QWidget(parent), device_(device) {}

void containerWndClass::addChild(QWidget* child) {
    child->setParent(this);
    child->setGeometry(rect());
    children_.append(child);
}

void containerWndClass::destroyPages() {
    for (const QPointer<QWidget>& child : children_) {
        if (!child) continue;
        child->hide();
        // Later, because a page asks for this from inside its own Connect handler.
        child->deleteLater();
    }
    // Emptied at once although deletion is deferred, so a later rebuildTabs or resize no longer
    // meets the old pages.
    children_.clear();
    shown_ = nullptr;
}

void containerWndClass::rebuildTabs(QTabBar* tabs) {
    // Removing tabs changes the current one; that must not show a child on its way out.
    const QSignalBlocker quiet(tabs);
    while (tabs->count() > 0)
        tabs->removeTab(0);
    QList<QWidget*> alive;
    for (const QPointer<QWidget>& child : children_)
        if (child) alive.append(child);
    if (alive.size() >= 2) {
        for (QWidget* child : alive) {
            const int index = tabs->addTab(child->windowTitle().left(255));
            // The tab carries its child's pointer because tab numbers need not match children_,
            // where destroyed entries keep their place.
            tabs->setTabData(index, QVariant::fromValue(static_cast<QObject*>(child)));
        }
    }
    // The tab bar may have gained or lost its height, which changes the room left for this
    // container.
    if (!alive.isEmpty()) device_->layoutChildren();
}

QString containerWndClass::shownCaption() const {
    // ContainerChild is not a QWidget, so this casts across to a second base class; a settings
    // page or a null shown_ gives null.
    auto* child = dynamic_cast<ContainerChild*>(shown_.data());
    return child != nullptr ? child->captionSuffix().left(511) : QString();
}

void containerWndClass::showChild(QWidget* child, QMenu* viewMenu) {
    // Set before the caption and menu calls below, which read it. A null child hides the others,
    // drops the caption suffix and empties the menu.
    shown_ = child;
    for (const QPointer<QWidget>& c : children_)
        if (c) c->hide();
    if (child != nullptr) {
        child->setGeometry(rect());
        child->show();
        child->update();
        child->setFocus();
    }
    device_->setCaption(shownCaption());
    buildViewMenu(viewMenu);
}

void containerWndClass::buildViewMenu(QMenu* viewMenu) {
    if (viewMenu == nullptr) return;
    viewMenu->clear();
    if (!shown_) return;
    if (auto* child = dynamic_cast<ContainerChild*>(shown_.data())) child->buildViewMenu(viewMenu);
    if (device_->connected()) {
        if (!viewMenu->isEmpty()) viewMenu->addSeparator();
        viewMenu->addAction("&Traffic")->setData(kViewTraffic);
    }
    shown_->setFocus();
}

void containerWndClass::reshowChild() {
    if (!shown_) return;
    shown_->show();
    shown_->setFocus();
    device_->setCaption(shownCaption());
}

void containerWndClass::tabEnter(bool enter, bool shift) {
    if (!shown_) return;
    if (!enter) {
        MoveFocusWithin(shown_, shift);
        return;
    }
    if (IsPageTitle(shown_->windowTitle())) {
        // A page returns here whatever the cast gives, so Enter on a page is not also sent as a
        // key.
        if (auto* page = qobject_cast<SettingsPage*>(shown_.data())) page->connectPressed();
        return;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers before it returns, so an event on the stack is enough.
    QCoreApplication::sendEvent(shown_, &press);
}

void containerWndClass::viewCommand(int id) {
    // Tested first because 0x47F0 lies inside the 0x4400 to 0x47FF range that children share, and
    // it must work for a child of any kind.
    if (id == kViewTraffic) return device_->showTraffic();
    auto* child = dynamic_cast<ContainerChild*>(shown_.data());
    if (child == nullptr) return;
    child->viewCommand(id);
    // A command may change what the caption names (the slave address): the title and the
    // frame's window list follow at once.
    if (shown_) device_->setCaption(shownCaption());
}

void containerWndClass::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Hidden children are resized too, so a switch finds them at the right size.
    for (const QPointer<QWidget>& child : children_)
        if (child) child->setGeometry(rect());
}

}  // namespace tsltool
