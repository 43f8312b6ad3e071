// The About box: modeless and without owner, a new one each time it is asked for.
#pragma once

class QDialog;
class QIcon;
class QString;

namespace tsltool {

// `webAddress` empty: the box has no web-address button.
QDialog* OpenAboutBox(const QString& webAddress);
// The program's icon, drawn rather than loaded so the program needs no resource files.
QIcon AppIcon();

}  // namespace tsltool
