// What a connected child of the container (the register editor, the script console) offers
// the container: a caption suffix, the View menu's items and its commands. Settings pages do
// not implement it and so give an empty caption and no View items.
#pragma once
#include <QString>

class QMenu;

namespace tsltool {

// View-menu commands carry ids from this range in their action's data.
constexpr int kFirstViewCommand = 0x4400;
constexpr int kLastViewCommand = 0x47FF;
// View > Traffic, offered by the container itself for every connected child.
constexpr int kViewTraffic = 0x47F0;

class ContainerChild {
  public:
    virtual ~ContainerChild() = default;
    // At most 511 characters; empty leaves the title as the connection's description.
    virtual QString captionSuffix() const = 0;
    virtual void buildViewMenu(QMenu* menu) = 0;
    virtual void viewCommand(int id) = 0;
};

}  // namespace tsltool
