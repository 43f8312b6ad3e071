// Enter through a real X server: key events are sent to the frame's X window, so they come in
// the way a keyboard's do (the platform's event queue, the frame's key filter, the container)
// and must reach the register editor once. Run under xvfb-run with the xcb platform.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/register_editor.h"
#include "desktop/ui/settings_page.h"
#include "devsim_process.h"

using namespace tsltool;

namespace {

// X keysyms for keys that have no printable character. Digits need no constant, because a Latin-1
// character's keysym equals its character code, so the test passes '7' and '5' directly.
constexpr uint32_t kKeysymReturn = 0xff0d;
constexpr uint32_t kKeysymKeypadEnter = 0xff8d;
constexpr uint32_t kKeysymBackspace = 0xff08;
constexpr uint32_t kKeysymRight = 0xff53;
constexpr uint32_t kKeysymDown = 0xff54;

// A connection of its own to the X server, which sends key presses and releases to a window.
class XKeys {
  public:
    // xcb_connect never returns null: a failed attempt gives a connection object in an error
    // state. Check ok() before sending anything; the destructor may disconnect either way.
    XKeys() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~XKeys() { xcb_disconnect(connection_); }
    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // The key code that gives `keysym` without modifiers, 0 when the keyboard has none.
    xcb_keycode_t keycodeFor(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int first = setup->min_keycode;
        // Both ends are inclusive: key codes 8 to 255 give 248, which still fits the uint8_t the
        // request takes.
        const int count = setup->max_keycode - first + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            connection_,
            xcb_get_keyboard_mapping(connection_, static_cast<xcb_keycode_t>(first),
                                     static_cast<uint8_t>(count)),
            nullptr);
        if (reply == nullptr) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        // The reply is a flat table with perCode entries for each key code, the first being the
        // one without modifiers. With first = 8 and perCode = 7, i = 2 reads syms[14] and gives
        // key code 10.
        for (int i = 0; i < count && found == 0; ++i)
            if (syms[i * perCode] == keysym) found = static_cast<xcb_keycode_t>(first + i);
        // xcb hands ownership of the reply to the caller, and syms points into it, so it is
        // released only after the search.
        free(reply);
        return found;
    }

    void press(xcb_window_t window, uint32_t keysym) {
        const xcb_keycode_t code = keycodeFor(keysym);
        // A failed QVERIFY2 returns from press() only. The failure is recorded, but the calling
        // test carries on with its next step.
        QVERIFY2(code != 0, qPrintable(QString("no key for keysym %1").arg(keysym, 0, 16)));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // One struct serves both types, since xcb defines the key release event as the same layout
        // as the key press.
        for (uint8_t type : {uint8_t{XCB_KEY_PRESS}, uint8_t{XCB_KEY_RELEASE}}) {
            xcb_key_press_event_t event = {};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = root;
            event.event = window;
            event.child = XCB_NONE;
            event.same_screen = 1;
            xcb_send_event(
                connection_, 0, window,
                type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                reinterpret_cast<const char*>(&event));
        }
        // xcb buffers requests, so without the flush the events could stay in this process while
        // the test waits for their effect.
        xcb_flush(connection_);
    }

  private:
    xcb_connection_t* connection_;
};

}  // namespace

class FrameKeysXvfbTest : public QObject {
    Q_OBJECT
  private slots:
    void enterAndKeypadEnterReachTheEditorOnce();
};

void FrameKeysXvfbTest::enterAndKeypadEnterReachTheEditorOnce() {
    // On another platform winId() would not be an X window id, and the events below would have no
    // valid target.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("TSLTOOL_SETTINGS", dir.filePath("tsltool.ini").toLocal8Bit());
    QStringList shown;
    // Collects error texts instead of showing them, so a failed connection can print them and the
    // end of the key steps can require that there were none.
    SetErrorSink([&shown](QWidget*, const QString&, const QString& text) { shown << text; });
    const QString dump = dir.filePath("memory.txt");
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0", "--dump", dump.toStdString()}));

    auto frame = std::make_unique<mainWndClass>();
    frame->setGeometry(0, 0, 1000, 760);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame.get()));
    deviceWndClass* device = frame->openDeviceWindow(DefaultSettings(), true);
    auto* page = qobject_cast<SettingsPage*>(device->container()->shownChild());
    QVERIFY(page != nullptr);
    page->findChild<QLineEdit*>("host")->setText("127.0.0.1");
    page->findChild<QLineEdit*>("tcpPort")->setText(QString::number(sim.port));
    page->findChild<QLineEdit*>("editorRoute")->setText("1");
    page->findChild<QLineEdit*>("startRegister")->setText("31");
    page->connectPressed();
    QVERIFY2(device->connected(), qPrintable(shown.join("; ")));
    auto* editor = qobject_cast<regEditWndClass*>(device->container()->shownChild());
    QVERIFY(editor != nullptr);
    // The keys go to the frame's window, not to the editor, so the editor must hold the focus
    // before the first one is sent.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));

    XKeys x;
    QVERIFY(x.ok());
    const auto window = static_cast<xcb_window_t>(frame->winId());
    // Register 31, VALUE column: 7 7 Enter.
    for (uint32_t key : {kKeysymRight, kKeysymRight, uint32_t{'7'}, uint32_t{'7'}, kKeysymReturn})
        x.press(window, key);
    // The events arrive asynchronously, so the result is polled. Enter also opens an edit, as the
    // keypad step below shows, so editing() must be false here. The spaces around 77 rule out
    // longer numbers such as 177 or 777.
    QTRY_VERIFY_WITH_TIMEOUT(editor->cursorColumn() == kColumnValue && !editor->editing() &&
                                 editor->lineText(3).contains("       77 "),
                             5000);
    // Register 32: keypad Enter starts the edit from the value, Backspace, 5, keypad Enter.
    for (uint32_t key : {kKeysymDown, kKeysymKeypadEnter})
        x.press(window, key);
    // Waits for the edit to open before Backspace and 5 are sent, which shows that keypad Enter
    // alone started it.
    QTRY_VERIFY_WITH_TIMEOUT(editor->editing(), 5000);
    for (uint32_t key : {kKeysymBackspace, uint32_t{'5'}, kKeysymKeypadEnter})
        x.press(window, key);
    // A digit left over in front of the 5 would break the run of spaces, so this also checks that
    // Backspace took effect.
    QTRY_VERIFY_WITH_TIMEOUT(!editor->editing() && editor->lineText(4).contains("        5 "),
                             5000);
    QVERIFY(shown.isEmpty());

    frame.reset();
    ConnectionPool& pool = ConnectionPool::instance();
    // The comma expression sweeps before each size check. The loop gives the pool up to 250 * 20
    // ms = 5 s to empty before the simulator is stopped.
    for (int i = 0; i < 250 && (pool.sweep(), pool.size() > 0); ++i)
        QTest::qWait(20);
    QCOMPARE(sim.Stop(), 0);
    QFile memory(dump);
    QVERIFY(memory.open(QIODevice::ReadOnly));
    const QString written = QString::fromLatin1(memory.readAll());
    // Register 31 may be the first line of the dump, with no newline before it. The closing
    // newline keeps a value such as 770 from matching.
    QVERIFY2(written.contains("\n4x:31=77\n") || written.startsWith("4x:31=77\n"),
             qPrintable(written));
    QVERIFY(written.contains("\n4x:32=5\n"));
}

QTEST_MAIN(FrameKeysXvfbTest)
#include "frame_keys_xvfb_test.moc"
