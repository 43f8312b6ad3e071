// The About box: modeless and without owner, a new one each time it is asked for.
#pragma once

class QDialog;
class QIcon;

namespace tsltool {

QDialog* OpenAboutBox();
// The program's icon, drawn rather than loaded so the program needs no resource files.
QIcon AppIcon();

}  // namespace tsltool
