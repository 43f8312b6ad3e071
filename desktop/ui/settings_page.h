// The four settings pages of a device window that is not yet connected: one class, four
// kinds, each showing the fields its connection kind needs plus the register editor's.
#pragma once
#include <functional>

#include <QWidget>

#include "desktop/engine/plc_connection.h"
#include "desktop/ui/connection_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tsltool {

class ConnectJob;

enum class PageKind { kTcp, kRtu, kAscii, kSymax };

// The page's window text, which also tells the container that a child is a settings page.
const char* PageTitle(PageKind kind);
// The page a settings type opens on: anything outside 0..3 opens on the ASCII page.
PageKind PageKindForType(int32_t type);
int32_t TypeForPageKind(PageKind kind);
bool IsPageTitle(const QString& text);

// What the register editor and the polling thread take from a page whose checks passed.
struct EditorView {
    int32_t kind = kHolding4x;
    bool polling = true;
    Route route{};
    int32_t readCount = 0;
    int32_t file = 0;
    bool noMultiWrites = false;
    bool noSingleWrites = false;
    int32_t visibleRows = 1;
};

// The order of the port list: "COMn:" names by their number (COM8: before COM10:), then
// device paths by name.
bool PortNameLess(const QString& a, const QString& b);

// GetDlgItemInt without sign: digits only; above 2147483647 the value reads negative, which
// the range checks refuse.
bool ReadUnsignedNumber(const QString& text, int32_t* value);

class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    // `windowSettings` is the device window's record; the page reads it when it connects and
    // never writes it.
    SettingsPage(PageKind kind, const ConnectionSettings* windowSettings, QWidget* parent);

    PageKind kind() const { return kind_; }

    // Fills the record from the fields, stopping at the first failed check with its message
    // box. True when every check passed.
    bool collectSettings(ConnectionSettings* record);
    // The Connect button. The connection is made on a worker thread: one that comes within a
    // moment finishes here; otherwise the page shows "Connecting..." with a Cancel button and
    // finishes when the worker is done.
    void connectPressed();
    // The Cancel button while connecting: the page is as before Connect, without a message.
    void cancelConnect();
    bool connecting() const { return job_ != nullptr; }

    // Set by the device window.
    std::function<void()> activateDeviceWindow;
    std::function<void(const EditorView&)> checksPassed;
    std::function<void(engine::PLCConnection*, const ConnectionSettings&)> connected;

    QPushButton* connectButton() const { return connect_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* connectingLabel() const { return connectingText_; }
    QLineEdit* field(const char* name) const;

  private:
    void fillSerialPorts(const ConnectionSettings& s);
    bool fail(const char* text);
    void showConnecting(bool on);
    // The worker's result for the record `w`.
    void finishConnect(engine::PLCConnection* connection, const ConnectionSettings& w,
                       int32_t asyncReads);

    PageKind kind_;
    const ConnectionSettings* windowSettings_;

    QLineEdit* host_ = nullptr;
    QLineEdit* tcpPort_ = nullptr;
    QLineEdit* asyncReads_ = nullptr;
    QComboBox* serialPort_ = nullptr;
    QComboBox* baud_ = nullptr;
    QComboBox* parity_ = nullptr;
    QComboBox* stopBits_ = nullptr;
    QComboBox* dataBits_ = nullptr;
    QComboBox* errorChecking_ = nullptr;
    QCheckBox* netToNet_ = nullptr;
    QCheckBox* priority_ = nullptr;
    QLineEdit* timeout_ = nullptr;
    QLineEdit* defaultRoute_ = nullptr;
    QRadioButton* kinds_[5] = {};
    QLineEdit* editorRoute_ = nullptr;
    QLineEdit* startRegister_ = nullptr;
    QLineEdit* readCount_ = nullptr;
    QLineEdit* file_ = nullptr;
    QCheckBox* registerEditor_ = nullptr;
    QCheckBox* noMultiWrites_ = nullptr;
    QCheckBox* noSingleWrites_ = nullptr;
    QCheckBox* noXml_ = nullptr;
    QPushButton* connect_ = nullptr;
    QLabel* connectingText_ = nullptr;
    QPushButton* cancel_ = nullptr;
    ConnectJob* job_ = nullptr;
};

}  // namespace tsltool
