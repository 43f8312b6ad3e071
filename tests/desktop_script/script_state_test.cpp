// The interpreter of the script console: the 32-bit functions, the console class, printing
// order and the cut, and script errors that are caught and shown.
#include <QtTest>

#include <memory>
#include <string>

#include "desktop/script/bit_functions.h"
#include "desktop/script/console_text.h"
#include "desktop/script/console_window.h"
#include "desktop/script/debug_console.h"
#include "desktop/script/script_state.h"

using namespace tsltool::script;

// The slots that run scripts each build their own ScriptState, so no global leaks from one case to
// the next, and judge run() by its return: nullopt for success, the error text for a failure.
// Results come back through globalNumber(), printed text through a ConsoleWindow that a
// DebugConsole bound as "out" writes to. The other slots call ToInt32 and PrependConsoleLine
// directly. Both table-driven tests take their rows from the _data slot of the same name.
class ScriptStateTest : public QObject {
    Q_OBJECT
  private slots:
    void functions_data();
    void functions();
    void conversionWrapsHugeAndOddNumbers();
    void wrongArgumentsRaiseAScriptError_data();
    void wrongArgumentsRaiseAScriptError();
    void consoleClassHasNoConstructor();
    void printPutsTheNewestLineOnTop();
    void printCutsTheOldText();
    void printAfterTheWindowWentDoesNothing();
};

// The functions named and and or are fetched through _G because both words are reserved in Lua. A
// count of 33 acts as 33 & 31 = 1, so shl(1, 33) gives 2.
void ScriptStateTest::functions_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<double>("expected");
    QTest::newRow("shr keeps the sign") << "shr(-8, 1)" << -4.0;
    QTest::newRow("shl count uses five bits") << "shl(1, 33)" << 2.0;
    QTest::newRow("and drops the fraction") << "_G['and'](6.9, 3)" << 2.0;
    QTest::newRow("or") << "_G['or'](12, 3)" << 15.0;
    QTest::newRow("xor") << "xor(-1, 1)" << -2.0;
    QTest::newRow("shl into the sign bit") << "shl(1, 31)" << -2147483648.0;
    // The fraction is cut towards zero: -7.9 becomes -7, where rounding down would give -8.
    QTest::newRow("shr of a negative fraction") << "shr(-7.9, 0)" << -7.0;
    QTest::newRow("and of negatives") << "_G['and'](-1, -256)" << -256.0;
}

void ScriptStateTest::functions() {
    QFETCH(QString, call);
    QFETCH(double, expected);
    ScriptState state;
    const std::string chunk = "result = " + call.toStdString();
    QCOMPARE(state.run(chunk), std::nullopt);
    QCOMPARE(state.globalNumber("result"), std::optional<double>(expected));
}

// Values are cut to a whole number, then reduced modulo 2^32 into the signed range: 4294967297 is
// 2^32 + 1 and gives 1. 1e300 is a multiple of 2^32, so it gives 0; infinity and NaN have no
// remainder and give 0 too.
void ScriptStateTest::conversionWrapsHugeAndOddNumbers() {
    QCOMPARE(ToInt32(4294967297.0), 1);
    QCOMPARE(ToInt32(2147483648.0), INT32_MIN);
    QCOMPARE(ToInt32(-4294967297.5), -1);
    QCOMPARE(ToInt32(1e300), 0);
    QCOMPARE(ToInt32(std::numeric_limits<double>::infinity()), 0);
    QCOMPARE(ToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
}

void ScriptStateTest::wrongArgumentsRaiseAScriptError_data() {
    QTest::addColumn<QString>("chunk");
    QTest::newRow("one number") << "x = shl(1)";
    QTest::newRow("three numbers") << "x = shr(1, 2, 3)";
    QTest::newRow("a string") << "x = xor('1', 2)";
    QTest::newRow("nil") << "x = _G['or'](nil, 2)";
    QTest::newRow("print a number") << "out:print(5)";
    QTest::newRow("print on the class") << "console.print(5, 'x')";
}

void ScriptStateTest::wrongArgumentsRaiseAScriptError() {
    QFETCH(QString, chunk);
    ConsoleWindow window;
    ScriptState state;
    state.bindConsole("out", std::make_shared<DebugConsole>(&window));
    const auto error = state.run(chunk.toStdString());
    QVERIFY(error.has_value());
    // Shown in the console, and the state still runs scripts afterwards.
    QVERIFY(!window.consoleText().empty());
    // New text goes on top, so the error has to be the very start of the console text.
    QCOMPARE(window.consoleText().substr(0, error->size()), *error);
    // The call failed before its assignment, so x was never set.
    QCOMPARE(state.globalNumber("x"), std::nullopt);
    QCOMPARE(state.run("y = shl(1, 4)"), std::nullopt);
    QCOMPARE(state.globalNumber("y"), std::optional<double>(16));
}

void ScriptStateTest::consoleClassHasNoConstructor() {
    ScriptState state;
    QCOMPARE(state.run("t = type(console); p = type(console.print); n = type(console.new)"),
             std::nullopt);
    // t, p and n survive from the previous run because both chunks share one state.
    QVERIFY(state.run("assert(t == 'table' and p == 'function' and n == 'nil')") == std::nullopt);
    QVERIFY(state.run("console()").has_value());
}

void ScriptStateTest::printPutsTheNewestLineOnTop() {
    ConsoleWindow window;
    ScriptState state;
    state.bindConsole("out", std::make_shared<DebugConsole>(&window));
    QCOMPARE(state.run("out:print('a') out:print('b')"), std::nullopt);
    QCOMPARE(window.consoleText(), std::string("b\r\na\r\n"));
    // The widget's plain text has bare \n, while consoleText() keeps the \r\n pairs.
    QCOMPARE(window.toPlainText(), QString("b\na\n"));
}

// Only the old text counts against the limit: kConsoleTextLimit + 10 characters lose 10, and "new"
// with its \r\n comes on top of the full limit. An empty line still adds its line end.
void ScriptStateTest::printCutsTheOldText() {
    const std::string old(kConsoleTextLimit + 10, 'x');
    const std::string text = PrependConsoleLine(old, "new");
    QCOMPARE(text.size(), 3 + 2 + kConsoleTextLimit);
    QCOMPARE(text.substr(0, 5), std::string("new\r\n"));
    QCOMPARE(PrependConsoleLine("", ""), std::string("\r\n"));
}

void ScriptStateTest::printAfterTheWindowWentDoesNothing() {
    auto window = std::make_unique<ConsoleWindow>();
    auto console = std::make_shared<DebugConsole>(window.get());
    ScriptState state;
    state.bindConsole("out", console);
    // The script state still holds the console object through its shared pointer, so the print
    // reaches a DebugConsole whose window is already destroyed.
    window.reset();
    QCOMPARE(state.run("out:print('late')"), std::nullopt);
}

QTEST_MAIN(ScriptStateTest)
#include "script_state_test.moc"
