// The plain window between a device window's tabs and its children: it holds the settings
// pages or the connected children, shows one at a time and hands keys, View-menu commands and
// captions to it.
#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

class QMenu;
class QTabBar;

namespace tsltool {

class deviceWndClass;

class containerWndClass : public QWidget {
    Q_OBJECT
  public:
    containerWndClass(deviceWndClass* device, QWidget* parent);

    // Direct children in the order they were added.
    void addChild(QWidget* child);
    const QList<QPointer<QWidget>>& children() const { return children_; }
    QWidget* shownChild() const { return shown_; }

    void destroyPages();
    // One tab per child, and only with two children or more.
    void rebuildTabs(QTabBar* tabs);
    void showChild(QWidget* child, QMenu* viewMenu);
    void buildViewMenu(QMenu* viewMenu);
    void reshowChild();
    // Tab (with or without Shift) moves the focus inside the shown child; Enter presses a
    // settings page's Connect button or reaches any other child as an Enter key.
    void tabEnter(bool enter, bool shift);
    void viewCommand(int id);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString shownCaption() const;

    deviceWndClass* device_;
    QList<QPointer<QWidget>> children_;
    QPointer<QWidget> shown_;
};

// Moves the keyboard focus to the next (or previous) control inside root that takes Tab focus.
void MoveFocusWithin(QWidget* root, bool backwards);

}  // namespace tsltool
