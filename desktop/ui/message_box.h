// Error boxes of the desktop windows. Tests install a sink that records the boxes instead of
// showing them, since a modal box would wait for a click nobody makes.
#pragma once
#include <functional>

#include <QString>

class QWidget;

namespace tsltool {

using ErrorSink = std::function<void(QWidget* owner, const QString& caption, const QString& text)>;

// A modal box with the error icon; owner may be null.
void ShowError(QWidget* owner, const QString& caption, const QString& text);
// An empty sink restores the real boxes.
void SetErrorSink(ErrorSink sink);

}  // namespace tsltool
