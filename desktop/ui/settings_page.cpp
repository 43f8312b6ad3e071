/*
 * Builds the form that describes one Modbus or Sy/Max connection, checks what was typed and opens
 * the connection. The constructor shows the window's record in the fields the page kind needs.
 * Connect copies that record, writes the connection fields into the copy, lets collectSettings
 * check and add the rest, and hands it to a ConnectJob whose result arrives in finishConnect. job_
 * is set while an attempt runs and blocks a second one. The device window follows along through
 * callbacks: checksPassed once the fields are valid, connected once the connection is open.
 */
#include "desktop/ui/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "desktop/ui/app_texts.h"
#include "desktop/ui/connect_job.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/route_text.h"
#include "platform/serial_port.h"

namespace tsltool {
namespace {

// A connect that takes longer than this shows "Connecting..." and runs on.
constexpr int kConnectGraceMs = 150;

// The rates on offer, each also the item data that goes into the record. A record may hold another
// rate, such as 115200: the list then shows no selection, and Connect keeps the 115200.
constexpr int kBaudRates[] = {50,   75,   110,  135,  150,  300,   600,   1200,  1800,
                              2400, 3600, 4800, 7200, 9600, 14400, 19200, 38400, 57600};

// Shows the value as unsigned, the counterpart of ReadUnsignedNumber: a stored -1 appears as
// 4294967295 and is read back as -1. The object name is what field() searches for.
QLineEdit* NumberEdit(const char* name, int32_t value) {
    auto* edit = new QLineEdit(QString::number(static_cast<uint32_t>(value)));
    edit->setObjectName(name);
    return edit;
}

QComboBox* ValueList(const char* name) {
    auto* list = new QComboBox;
    list->setObjectName(name);
    return list;
}

// Selects the entry whose item data equals the value; none matches: no selection.
void SelectValue(QComboBox* list, int32_t value) {
    // findData gives -1 when nothing matches, and index -1 clears the selection. That matters
    // because a list selects its first item as soon as one is added, so without this call an
    // unknown value would silently become the first entry.
    list->setCurrentIndex(list->findData(value));
}

// A list without a selection has invalid data, which toInt would turn into 0. The fallback keeps
// that 0 out of the record.
int32_t SelectedValue(QComboBox* list, int32_t fallback) {
    QVariant data = list->currentData();
    return data.isValid() ? data.toInt() : fallback;
}

QCheckBox* CheckBox(const char* label, const char* name, bool checked) {
    auto* box = new QCheckBox(label);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

}  // namespace

const char* PageTitle(PageKind kind) {
    switch (kind) {
        case PageKind::kTcp:
            return "Modbus TCP";
        case PageKind::kRtu:
            return "Modbus RTU";
        case PageKind::kAscii:
            return "Modbus ASCII";
        case PageKind::kSymax:
            return "Sy/Max";
    }
    return "";
}

// Together with TypeForPageKind this settles stray types: a record with an unknown type opens on
// the ASCII page, and Connect then stores kModbusAscii in the copy it works on.
PageKind PageKindForType(int32_t type) {
    switch (type) {
        case kModbusTcp:
            return PageKind::kTcp;
        case kModbusRtu:
            return PageKind::kRtu;
        case kSymax:
            return PageKind::kSymax;
        default:
            return PageKind::kAscii;
    }
}

int32_t TypeForPageKind(PageKind kind) {
    switch (kind) {
        case PageKind::kTcp:
            return kModbusTcp;
        case PageKind::kRtu:
            return kModbusRtu;
        case PageKind::kAscii:
            return kModbusAscii;
        case PageKind::kSymax:
            return kSymax;
    }
    // Reached only by a value outside the enum, and agrees with the default of PageKindForType.
    return kModbusAscii;
}

bool IsPageTitle(const QString& text) {
    for (PageKind kind : {PageKind::kTcp, PageKind::kRtu, PageKind::kAscii, PageKind::kSymax})
        if (text == PageTitle(kind)) return true;
    return false;
}

// Compares by three keys in turn: whether the name has a port number, the number, then the text.
// Text alone would put COM10: before COM8:, since 1 sorts before 8. Equal names give false, as
// std::sort requires.
bool PortNameLess(const QString& a, const QString& b) {
    const int na = platform::ComPortNumber(a.toStdString());
    const int nb = platform::ComPortNumber(b.toStdString());
    if ((na > 0) != (nb > 0)) return na > 0;
    if (na != nb) return na < nb;
    return a < b;
}

bool ReadUnsignedNumber(const QString& text, int32_t* value) {
    const QString trimmed = text.trimmed();
    // Ten digits are enough for 4294967295, and the limit keeps the conversion below from
    // overflowing. Leading zeros count too, so 00000000005 with its eleven characters is refused.
    // On every failure *value stays as it was.
    if (trimmed.isEmpty() || trimmed.size() > 10) return false;
    for (QChar c : trimmed)
        if (c < '0' || c > '9') return false;
    bool ok = false;
    const qulonglong number = trimmed.toULongLong(&ok);
    // Ten digits can still exceed 32 bits: 4294967295 passes and becomes -1, 4294967296 is
    // refused.
    if (!ok || number > 0xFFFFFFFFull) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(number));
    return true;
}

SettingsPage::SettingsPage(PageKind kind, const ConnectionSettings* windowSettings, QWidget* parent)
    : QWidget(parent), kind_(kind), windowSettings_(windowSettings) {
    const ConnectionSettings& s = *windowSettings;
    setWindowTitle(PageTitle(kind));
    const bool symax = kind == PageKind::kSymax;

    auto* connection = new QGroupBox("Connection Settings");
    auto* form = new QFormLayout(connection);
    // Only the fields of this page kind are created; the other pointers stay null. connectPressed
    // switches on the same kind, so a field added here has to be read in the matching case there.
    if (kind == PageKind::kTcp) {
        host_ = new QLineEdit(QString::fromStdString(TextOf(s.host)));
        host_->setObjectName("host");
        tcpPort_ = NumberEdit("tcpPort", s.tcpPort);
        asyncReads_ = NumberEdit("asyncReads", s.asyncReads);
        form->addRow("Host", host_);
        form->addRow("Port", tcpPort_);
        form->addRow("Maximum Asyncronous Reads", asyncReads_);
    } else {
        serialPort_ = ValueList("serialPort");
        fillSerialPorts(s);
        baud_ = ValueList("baud");
        for (int rate : kBaudRates)
            baud_->addItem(QString::number(rate), rate);
        SelectValue(baud_, s.baud);
        parity_ = ValueList("parity");
        // The item data, not the label, is what the record stores. Here None is 0, Odd 1 and Even
        // 2; further down, one stop bit is stored as 0 and two as 2.
        parity_->addItem("Even", 2);
        parity_->addItem("Odd", 1);
        parity_->addItem("None", 0);
        SelectValue(parity_, s.parity);
        form->addRow("Port", serialPort_);
        form->addRow("Baud", baud_);
        form->addRow("Parity", parity_);
        if (symax) {
            errorChecking_ = ValueList("errorChecking");
            errorChecking_->addItem("BCC", 0);
            errorChecking_->addItem("CRC", 1);
            SelectValue(errorChecking_, s.errorChecking);
            form->addRow("Error Checking", errorChecking_);
            netToNet_ = CheckBox("Net to Net mode", "netToNet", s.netToNet != 0);
            priority_ = CheckBox("Priority Reads\\Writes", "priority", s.priority != 0);
            form->addRow(netToNet_);
            form->addRow(priority_);
        } else {
            stopBits_ = ValueList("stopBits");
            stopBits_->addItem("1", 0);
            stopBits_->addItem("2", 2);
            SelectValue(stopBits_, s.stopBits);
            dataBits_ = ValueList("dataBits");
            dataBits_->addItem("7", 7);
            dataBits_->addItem("8", 8);
            SelectValue(dataBits_, s.dataBits);
            form->addRow("Stop Bits", stopBits_);
            form->addRow("Data Bits", dataBits_);
        }
    }
    timeout_ = NumberEdit("timeout", s.timeout);
    defaultRoute_ = new QLineEdit(QString::fromStdString(FormatRoute(s.defaultRoute)));
    defaultRoute_->setObjectName("defaultRoute");
    form->addRow("Max Timeout", timeout_);
    form->addRow(symax ? "Default Route" : "Default Slave Address", defaultRoute_);

    auto* editor = new QGroupBox("Register Editor Settings");
    auto* grid = new QGridLayout(editor);
    static const char* const kKindLabels[5] = {"0x Registers", "1x Registers", "3x Registers",
                                               "4x Registers", "6x Registers"};
    // The button's index is the stored kind. A record with a kind outside 0 to 4 checks 3x
    // Registers, so one button is always on when the page opens.
    const int checkedKind = s.registerKind >= 0 && s.registerKind <= 4 ? s.registerKind : 2;
    auto* kinds = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        kinds_[i] = new QRadioButton(kKindLabels[i]);
        kinds_[i]->setObjectName(QString("kind%1").arg(i));
        kinds_[i]->setChecked(i == checkedKind);
        kinds->addWidget(kinds_[i]);
    }
    grid->addLayout(kinds, 0, 0, 1, 2);
    editorRoute_ = new QLineEdit(QString::fromStdString(FormatRoute(s.editorRoute)));
    editorRoute_->setObjectName("editorRoute");
    // The record counts registers from 0 and the field from 1, except for 6x files, which show the
    // stored number. Stored 0 therefore appears as 1 for a 4x register and as 0 for a 6x file.
    // collectSettings reverses this, so both must change together.
    const int32_t shownStart = s.registerKind == kFile6x ? s.startRegister : s.startRegister + 1;
    startRegister_ = NumberEdit("startRegister", shownStart);
    readCount_ = NumberEdit("readCount", s.readCount);
    file_ = NumberEdit("file", s.file);
    auto* fields = new QFormLayout;
    fields->addRow(symax ? "Route" : "Slave Address", editorRoute_);
    fields->addRow("Starting Register", startRegister_);
    fields->addRow("Read Count", readCount_);
    fields->addRow("6x File", file_);
    grid->addLayout(fields, 1, 0);
    registerEditor_ = CheckBox("Enable Register Editor", "registerEditor", s.registerEditor != 0);
    noMultiWrites_ =
        CheckBox("Disable multi-register writes", "noMultiWrites", s.noMultiWrites != 0);
    noSingleWrites_ =
        CheckBox("Disable single-register writes", "noSingleWrites", s.noSingleWrites != 0);
    // The box is the reverse of the record's flag: checked means scriptConsole is 0.
    // collectSettings turns it back the same way.
    noXml_ = CheckBox("Do not process XML", "noXml", s.scriptConsole == 0);
    // One disable box greys the other. A record with both set (the page never stores one)
    // leaves both clearable, so neither is stuck.
    auto greyWriteBoxes = [this] {
        // With only multi checked, its own box stays enabled and the single box is greyed. With
        // both or neither checked, both stay enabled.
        const bool multi = noMultiWrites_->isChecked(), single = noSingleWrites_->isChecked();
        noMultiWrites_->setEnabled(!single || multi);
        noSingleWrites_->setEnabled(!multi || single);
    };
    // The clicked signal comes from the user's clicks and not from setChecked, so the state taken
    // from the record has to be applied once by hand.
    greyWriteBoxes();
    connect(noMultiWrites_, &QCheckBox::clicked, this, greyWriteBoxes);
    connect(noSingleWrites_, &QCheckBox::clicked, this, greyWriteBoxes);
    auto* boxes = new QVBoxLayout;
    boxes->addWidget(registerEditor_);
    boxes->addWidget(noMultiWrites_);
    boxes->addWidget(noSingleWrites_);
    boxes->addWidget(noXml_);
    grid->addLayout(boxes, 1, 1);

    connect_ = new QPushButton("Connect");
    connect_->setObjectName("connect");
    connect_->setDefault(true);
    connect(connect_, &QPushButton::clicked, this, [this] { connectPressed(); });
    connectingText_ = new QLabel("Connecting...");
    connectingText_->setObjectName("connecting");
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("cancelConnect");
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelConnect(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(connectingText_);
    buttons->addWidget(cancel_);
    buttons->addWidget(connect_);
    // Sets the idle state before the page is first shown: the label and Cancel hidden, Connect
    // enabled.
    showConnecting(false);

    // The fields scroll when the window is smaller than they need (a tiled window), instead of
    // being squeezed.
    auto* content = new QWidget;
    content->setObjectName("pageContent");
    auto* page = new QVBoxLayout(content);
    page->addWidget(connection);
    page->addWidget(editor);
    page->addLayout(buttons);
    page->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from field to field only
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // The fields were created without a parent. Putting them in layouts and the content in the
    // scroll area makes them descendants of the page, which then deletes them and can find them by
    // name.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

// Searches all descendants, but for line edits only. The result is null for a list such as "baud",
// and for "host" on a page that is not the TCP one.
QLineEdit* SettingsPage::field(const char* name) const {
    return findChild<QLineEdit*>(name);
}

void SettingsPage::fillSerialPorts(const ConnectionSettings& s) {
    serialPort_->clear();
    // Paths are accepted as typed; the list is sorted like the system's own port list.
    serialPort_->setEditable(true);
    // Enter in the edit field would otherwise add the typed text to the list.
    serialPort_->setInsertPolicy(QComboBox::NoInsert);
    QStringList names;
    for (const std::string& port : platform::ListSerialPorts()) {
        QString name = QString::fromStdString(port);
        // System port names carry the colon; device paths stay exactly as they are.
        if (!name.startsWith('/')) name += ':';
        // Checked after the colon is added, so the names are compared in the form the list shows.
        if (!names.contains(name)) names << name;
    }
    std::sort(names.begin(), names.end(), PortNameLess);
    serialPort_->addItems(names);
    // The record's port is selected if the list has exactly that text. Otherwise the first port
    // found is selected, and only an empty list leaves the record's own text in the field.
    const QString wanted = QString::fromStdString(TextOf(s.serialPort));
    const int index = serialPort_->findText(wanted);
    if (index >= 0)
        serialPort_->setCurrentIndex(index);
    else if (serialPort_->count() > 0)
        serialPort_->setCurrentIndex(0);
    else
        serialPort_->setEditText(wanted);
}

// Returns false in every case, so that a failed check can show its message and leave in one
// statement.
bool SettingsPage::fail(const char* text) {
    ShowError(this, kTitleText, text);
    return false;
}

// Checks run in a fixed order and write into the record as they go, so after a false result the
// record is partly filled and must not be used. connectPressed passes a copy for this reason.
bool SettingsPage::collectSettings(ConnectionSettings* r) {
    if (activateDeviceWindow) activateDeviceWindow();
    r->magic = kSettingsMagic;
    for (int i = 0; i < 5; ++i)
        if (kinds_[i]->isChecked()) r->registerKind = i;
    r->registerEditor = registerEditor_->isChecked() ? 1 : 0;
    r->scriptConsole = noXml_->isChecked() ? 0 : 1;

    int32_t number = 0;
    // Values above 2147483647 arrive as negative numbers, so the lower limit refuses them as well.
    if (!ReadUnsignedNumber(timeout_->text(), &number) || number < 100)
        return fail("Timeout must be an integer larger than 100ms.");
    r->timeout = number;

    for (auto [edit, route] :
         {std::pair{defaultRoute_, &r->defaultRoute}, std::pair{editorRoute_, &r->editorRoute}}) {
        // ParseRouteText writes the route only on success; a refused text leaves the record's
        // earlier route in place.
        RouteTextError error = ParseRouteText(edit->text().toStdString(), route);
        if (error != RouteTextError::kNone) {
            // Owned by no window, as the route check's box always is.
            ShowError(nullptr, kBoundaryErrorCaption, RouteTextMessage(error));
            return false;
        }
    }

    if (!ReadUnsignedNumber(startRegister_->text(), &number))
        return fail("You must specify an integer for your starting address");
    // Depends on registerKind, which was read from the buttons above, so that loop has to come
    // first.
    if (r->registerKind == kFile6x) {
        if (number < 0 || number > 65535)
            return fail("Starting Address must be between 0 and 65535");
        r->startRegister = number;
    } else {
        if (number < 1 || number > 65536)
            return fail("Starting Address must be between 1 and 65536");
        // Back to counting from 0: a typed 1 is stored as 0, and 65536 as 65535, so both kinds end
        // up within 0 to 65535.
        r->startRegister = number - 1;
    }
    if (!ReadUnsignedNumber(readCount_->text(), &number) || number < 0 || number > 255)
        return fail("You must specify a read count between 0 and 255 (0: Auto)");
    r->readCount = number;
    if (!ReadUnsignedNumber(file_->text(), &number) || number < 0 || number > 65535)
        return fail("You must specify a file between 0 and 65535");
    r->file = number;
    r->noMultiWrites = noMultiWrites_->isChecked() ? 1 : 0;
    r->noSingleWrites = noSingleWrites_->isChecked() ? 1 : 0;
    // Runs after the last check, when the record holds everything the page contributes, including
    // the connection fields that connectPressed wrote before calling here.
    DescribeSettings(r);

    // The editor's view is handed over before any connection is tried, so it takes effect even if
    // the attempt then fails.
    if (checksPassed) {
        EditorView view;
        view.kind = r->registerKind;
        view.polling = r->registerEditor != 0;
        view.route = r->editorRoute;
        view.readCount = r->readCount;
        view.file = r->file;
        view.noMultiWrites = r->noMultiWrites != 0;
        view.noSingleWrites = r->noSingleWrites != 0;
        view.visibleRows = 1;
        checksPassed(view);
    }
    return true;
}

void SettingsPage::connectPressed() {
    if (job_ != nullptr) return;  // already connecting
    // All edits go to a copy. A refused field leaves the window's record unchanged, and values
    // this page has no field for, such as the baud rate on the TCP page, pass through as they are.
    auto work = std::make_unique<ConnectionSettings>(*windowSettings_);
    ConnectionSettings& w = *work;
    w.type = TypeForPageKind(kind_);
    int32_t asyncReads = 1;
    int32_t number = 0;
    switch (kind_) {
        case PageKind::kTcp:
            // A space typed or pasted around the name is no part of it.
            SetText(&w.host, host_->text().trimmed().toStdString());
            if (!ReadUnsignedNumber(tcpPort_->text(), &number) || number < 0 || number > 65535) {
                fail("You must specify a port between 0 and 65535");
                setFocus();
                return;
            }
            w.tcpPort = number;
            if (!ReadUnsignedNumber(asyncReads_->text(), &asyncReads) || asyncReads < 1) {
                fail("You need at least one asyncronous read");
                setFocus();
                return;
            }
            w.asyncReads = asyncReads;
            break;
        case PageKind::kRtu:
        case PageKind::kAscii:
            SetText(&w.serialPort, serialPort_->currentText().toStdString());
            // A list left without a selection keeps the record's value.
            w.baud = SelectedValue(baud_, w.baud);
            w.parity = SelectedValue(parity_, w.parity);
            w.stopBits = SelectedValue(stopBits_, w.stopBits);
            w.dataBits = SelectedValue(dataBits_, w.dataBits);
            break;
        case PageKind::kSymax:
            SetText(&w.serialPort, serialPort_->currentText().toStdString());
            w.baud = SelectedValue(baud_, w.baud);
            w.parity = SelectedValue(parity_, w.parity);
            w.errorChecking = SelectedValue(errorChecking_, w.errorChecking);
            w.netToNet = netToNet_->isChecked() ? 1 : 0;
            w.priority = priority_->isChecked() ? 1 : 0;
            break;
    }
    if (!collectSettings(&w)) {
        setFocus();
        return;
    }
    // The worker may finish long after this method has returned and its work record is gone. The
    // callback therefore shares ownership of a copy of its own.
    auto record = std::make_shared<ConnectionSettings>(w);
    job_ = new ConnectJob(
        w,
        [this, record, asyncReads](engine::PLCConnection* connection) {
            finishConnect(connection, *record, asyncReads);
        },
        this);
    // job_ must already be assigned here, because finishConnect uses it and can run inside this
    // call. A successful connect may also have ended the page, so nothing of it is touched after a
    // true result.
    if (job_->finishWithin(kConnectGraceMs)) return;
    showConnecting(true);
}

void SettingsPage::showConnecting(bool on) {
    connectingText_->setVisible(on);
    cancel_->setVisible(on);
    connect_->setEnabled(!on);
}

// Clearing job_ is what lets Connect start again, since connectPressed returns at once while it is
// set. A call with no attempt running does nothing.
void SettingsPage::cancelConnect() {
    if (job_ == nullptr) return;
    delete job_;
    job_ = nullptr;
    showConnecting(false);
    setFocus();
}

void SettingsPage::finishConnect(engine::PLCConnection* connection, const ConnectionSettings& w,
                                 int32_t asyncReads) {
    // The job is running this call: it goes once the call is over.
    job_->deleteLater();
    // Cleared before the outcome is handled, so connecting() is already false while a message box
    // is open or the connected callback runs.
    job_ = nullptr;
    showConnecting(false);
    ConnectionPool& pool = ConnectionPool::instance();
    if (connection == nullptr) {
        fail("Failed to create connection");
    } else if (!connection->isOpen()) {
        // The text is copied into a QString first, because the connection is not to be used once
        // it has gone back to the pool.
        const QString text = QString::fromLatin1(connection->errorText());
        pool.release(connection);
        ShowError(this, kTitleText, text);
    } else {
        // Only the TCP page has this field; on the other pages asyncReads is still its initial 1
        // and is not applied.
        if (kind_ == PageKind::kTcp) connection->setMaxAsyncReads(asyncReads);
        if (connected) connected(connection, w);
        return;  // the page is gone once the device window has connected
    }
    setFocus();
}

}  // namespace tsltool
