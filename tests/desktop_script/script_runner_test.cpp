// The runner of the console's chunks without a device: one chunk at a time on its worker, its
// prints reaching the window on the user-interface thread in order, a runaway loop stopped by
// interrupt() or by closing the host, and the device object refused outside a runner.
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/script/console_window.h"
#include "desktop/script/script_console.h"
#include "desktop/script/script_runner.h"

using namespace tsltool::script;

class ScriptRunnerTest : public QObject {
    Q_OBJECT
  private slots:
    void printsArriveInOrderOnTheWindow();
    void interruptStopsARunawayLoop();
    void closingTheHostStopsARunawayLoop();
    void closingTakesBackAQueuedJob();
    void deviceIsRefusedOffTheRunner();
};

namespace {

// Runs the chunk and waits until it has ended.
bool RunAndWait(ScriptRunner& runner, const std::string& chunk) {
    std::atomic<bool> done{false};
    if (!runner.start(chunk, "=test", [&] { done = true; })) return false;
    return QTest::qWaitFor([&] { return done.load(); }, 5000);
}

}  // namespace

void ScriptRunnerTest::printsArriveInOrderOnTheWindow() {
    ConsoleWindow window;
    std::unique_ptr<engine::DeviceContext> context(engine::newDeviceContext());
    ScriptHost* host = openScriptHost(context.get(), &window);
    QVERIFY(RunAndWait(host->runner, "for i = 1, 200 do debugConsole:print(tostring(i)) end"));
    QTRY_VERIFY(window.consoleText().rfind("200\r\n199\r\n", 0) == 0);
    QVERIFY(window.consoleText().find("2\r\n1\r\n") != std::string::npos);
    closeScriptConsole(context.get());
}

void ScriptRunnerTest::interruptStopsARunawayLoop() {
    ConsoleWindow window;
    std::unique_ptr<engine::DeviceContext> context(engine::newDeviceContext());
    ScriptHost* host = openScriptHost(context.get(), &window);
    std::atomic<bool> done{false};
    QVERIFY(host->runner.start("while true do end", "=test", [&] { done = true; }));
    QTest::qWait(100);
    QVERIFY(host->runner.running());
    QVERIFY(!host->runner.start("x = 1", "=test"));  // one at a time
    host->runner.interrupt();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    QTRY_VERIFY(window.consoleText().find(kScriptStoppedText) != std::string::npos);
    // The state goes on: the next chunk runs and is not stopped by the old request.
    QVERIFY(RunAndWait(host->runner, "for i = 1, 100000 do end debugConsole:print('after')"));
    QTRY_VERIFY(window.consoleText().rfind("after\r\n", 0) == 0);
    closeScriptConsole(context.get());
}

void ScriptRunnerTest::closingTheHostStopsARunawayLoop() {
    std::unique_ptr<engine::DeviceContext> context(engine::newDeviceContext());
    ScriptHost* host = openScriptHost(context.get(), nullptr);
    QVERIFY(host->runner.start("while true do end", "=test"));
    QTest::qWait(100);
    QVERIFY(host->runner.running());
    closeScriptConsole(context.get());  // joins the worker: returns only once the loop ended
    QVERIFY(!context->closeScriptState);
}

// No polling thread takes the job: closing the host (as the thread does on its way out) takes
// the job back from its queue, and the script ends instead of waiting for ever.
void ScriptRunnerTest::closingTakesBackAQueuedJob() {
    std::unique_ptr<engine::DeviceContext> context(engine::newDeviceContext());
    ScriptHost* host = openScriptHost(context.get(), nullptr);
    QVERIFY(host->runner.start("r = device:read('4x', 1, 1)", "=test"));
    QTRY_VERIFY([&] {
        std::lock_guard<std::mutex> guard(context->lock);
        return context->readQueue.size() == 1;
    }());
    closeScriptConsole(context.get());
    std::lock_guard<std::mutex> guard(context->lock);
    QVERIFY(context->readQueue.empty());
}

// Off a runner's thread nothing would serve the job: the call is a script error, not a hang.
void ScriptRunnerTest::deviceIsRefusedOffTheRunner() {
    std::unique_ptr<engine::DeviceContext> context(engine::newDeviceContext());
    ScriptState* state = openScriptConsole(context.get(), nullptr);
    const std::optional<std::string> error = state->run("device:read('4x', 1, 1)");
    QVERIFY(error.has_value());
    QVERIFY2(
        error->find("only a script run from the console reaches the device") != std::string::npos,
        error->c_str());
    closeScriptConsole(context.get());
}

QTEST_MAIN(ScriptRunnerTest)
#include "script_runner_test.moc"
