// Writes TslTool's start files for the simulator: a desktop file with three windows that connect
// at once (Modbus TCP on 127.0.0.1:PORT, Modbus RTU on COM8:, Sy/Max on COM10:), and, in the
// settings store (TSLTOOL_SETTINGS), those three plus Modbus ASCII on COM9: as recent
// connections and the desktop file as the last one used.
// Usage: TSLTOOL_SETTINGS=FILE tsltool_demo_desktop DESKTOP.tsd PORT
#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "desktop/ui/desktop_file.h"
#include "desktop/ui/recent_connections.h"
#include "desktop/ui/settings_store.h"

using namespace tsltool;

namespace {

// Unit or drop 1, as the simulator plays it; the simulator's serial line is 9600, even, 8, 1.
ConnectionSettings Simulator(SettingsType type, const char* port) {
    ConnectionSettings s = DefaultSettings();
    s.magic = kSettingsMagic;
    s.type = type;
    s.defaultRoute[0] = 1;
    s.editorRoute[0] = 1;
    SetText(&s.host, "127.0.0.1");
    SetText(&s.serialPort, port);
    s.baud = 9600;
    s.parity = 2;
    s.dataBits = 8;
    s.stopBits = 0;
    s.autoConnect = 1;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int port = argc == 3 ? std::atoi(argv[2]) : 0;
    if (port < 1 || port > 65535 || qEnvironmentVariableIsEmpty("TSLTOOL_SETTINGS")) {
        std::fprintf(stderr,
                     "usage: TSLTOOL_SETTINGS=FILE tsltool_demo_desktop DESKTOP.tsd PORT\n");
        return 2;
    }
    ConnectionSettings tcp = Simulator(kModbusTcp, "COM1:");
    tcp.tcpPort = port;
    std::vector<ConnectionSettings> windows = {tcp, Simulator(kModbusRtu, "COM8:"),
                                               Simulator(kSymax, "COM10:")};
    for (ConnectionSettings& s : windows)
        DescribeSettings(&s);
    ConnectionSettings ascii = Simulator(kModbusAscii, "COM9:");
    DescribeSettings(&ascii);

    const QString path = DesktopFileName(QString::fromLocal8Bit(argv[1]));
    QString error;
    if (!WriteDesktopFile(path, windows, &error)) {
        std::fprintf(stderr, "tsltool_demo_desktop: %s\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<QSettings> store = OpenSettingsStore();
    RecentConnections recent;
    recent.load(*store);
    recent.note(ascii);
    for (auto s = windows.rbegin(); s != windows.rend(); ++s)
        recent.note(*s);
    recent.store(*store);
    StoreDesktopFileValue(*store, path);
    store->sync();
    if (store->status() != QSettings::NoError) {
        std::fprintf(stderr, "tsltool_demo_desktop: cannot write %s\n",
                     qPrintable(store->fileName()));
        return 1;
    }
    return 0;
}
