// The trend plot's data without a window: a trace's value from the register cache (only what
// the polling thread read for the kind shown), the samples kept for an hour, and their CSV.
// Runs with TZ=UTC so that the time column is known.
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

#include "desktop/ui/plot_samples.h"

using namespace tsltool;

// Runs the trace functions and the sample store directly, with no device and no polling thread.
// Trace builds the input of every case: a hand-filled register cache turns a trace into a value,
// the label function turns it into text, and PlotSamples takes a list of traces and then rows with
// one value per trace in the same order. Methods ending in _data fill tables that the method of
// the same name fetches row by row, and these metatype declarations let the columns carry the two
// types.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(tsltool::PlotTrace)

class PlotSamplesTest : public QObject {
    Q_OBJECT
  private slots:
    void traceValueFromTheCache_data();
    void traceValueFromTheCache();
    void labels_data();
    void labels();
    void csvHasATimeColumnAndEmptyCellsForMissingValues();
    void tracesAddedAndRemovedKeepTheirOwnValues();
    void samplesOlderThanAnHourAreDropped();
};

namespace {

// The index counts from 0, so index 0 of the holding registers is labelled 4x 1; the file number
// matters for 6x traces and stays 0 elsewhere.
PlotTrace Trace(int32_t kind, int32_t index, bool signed16 = false,
                std::optional<FormatColumn> format = std::nullopt, int32_t file = 0) {
    PlotTrace t;
    t.kind = kind;
    t.index = index;
    t.signed16 = signed16;
    t.format = format;
    t.file = file;
    return t;
}

}  // namespace

void PlotSamplesTest::traceValueFromTheCache_data() {
    QTest::addColumn<PlotTrace>("trace");
    QTest::addColumn<std::optional<double>>("value");
    const FormatColumn float32{ValueFormat::kFloat32, WordOrder::kABCD, 2};
    const FormatColumn u32cdab{ValueFormat::kUnsigned32, WordOrder::kCDAB, 2};
    // The cache holds 4x registers; 10 and 11 hold 1.5f (0x3FC0 0x0000), 12 is not fresh.
    QTest::newRow("unsigned") << Trace(engine::kKindHolding, 13) << std::optional<double>(65535);
    QTest::newRow("signed") << Trace(engine::kKindHolding, 13, true) << std::optional<double>(-1);
    // Register 12 does hold a number, 5, yet without its fresh flag the trace has no value, so an
    // old reading cannot pass for a new one.
    QTest::newRow("not read since shown")
        << Trace(engine::kKindHolding, 12) << std::optional<double>();
    // Register 13 is fresh, but the context's kind is holding registers, so its 0xFFFF must not be
    // taken for an input register.
    QTest::newRow("another kind is shown")
        << Trace(engine::kKindInputRegisters, 13) << std::optional<double>();
    QTest::newRow("float over two fresh registers")
        << Trace(engine::kKindHolding, 10, false, float32) << std::optional<double>(1.5);
    // CDAB takes the first register as the low word: 0x3FC0 at 10 and 0x0000 at 11 give
    // 0x00003FC0, or 16320, where ABCD would give 0x3FC00000.
    QTest::newRow("32-bit CDAB") << Trace(engine::kKindHolding, 10, false, u32cdab)
                                 << std::optional<double>(0x00003FC0);
    QTest::newRow("second register not fresh")
        << Trace(engine::kKindHolding, 11, false, float32) << std::optional<double>();
    QTest::newRow("last register alone")
        << Trace(engine::kKindHolding, 65535) << std::optional<double>(7);
    // A 32-bit value at 65535 would also need register 65536, which does not exist; no value may
    // come back even though 65535 itself is fresh.
    QTest::newRow("value past the last register")
        << Trace(engine::kKindHolding, 65535, false, u32cdab) << std::optional<double>();
}

void PlotSamplesTest::traceValueFromTheCache() {
    QFETCH(PlotTrace, trace);
    QFETCH(std::optional<double>, value);
    auto context = std::make_unique<engine::DeviceContext>();
    context->kind = engine::kKindHolding;
    context->registers[10] = 0x3FC0;
    context->registers[11] = 0x0000;
    context->registers[12] = 5;
    context->registers[13] = 0xFFFF;
    context->registers[65535] = 7;
    for (int i : {10, 11, 13, 65535})
        context->fresh[i] = 1;
    const std::optional<double> got = SampleTraceLocked(*context, trace);
    // Presence is compared first: a mismatch ends the test here, so the dereference below is
    // reached only when both sides hold a value.
    QCOMPARE(got.has_value(), value.has_value());
    if (value) QCOMPARE(*got, *value);
}

void PlotSamplesTest::labels_data() {
    QTest::addColumn<PlotTrace>("trace");
    QTest::addColumn<QString>("label");
    QTest::newRow("4x counts from 1") << Trace(engine::kKindHolding, 0) << "4x 1";
    QTest::newRow("0x") << Trace(engine::kKindCoils, 4) << "0x 5";
    QTest::newRow("signed") << Trace(engine::kKindInputRegisters, 16, true) << "3x 17 signed";
    // A record number is shown as it is, 10 for index 10, while the other kinds in this table add
    // 1.
    QTest::newRow("6x file and record")
        << Trace(engine::kKindFileRecords, 10, false, std::nullopt, 2) << "6x 2:10";
    QTest::newRow("format") << Trace(engine::kKindHolding, 2, false,
                                     FormatColumn{ValueFormat::kFloat32, WordOrder::kCDAB, 2})
                            << "4x 3 " + QString::fromStdString(
                                             FormatColumnHeading(FormatColumn{ValueFormat::kFloat32,
                                                                              WordOrder::kCDAB, 2}))
                                             .trimmed();
}

void PlotSamplesTest::labels() {
    QFETCH(PlotTrace, trace);
    QFETCH(QString, label);
    QCOMPARE(QString::fromStdString(PlotTraceLabel(trace)), label);
}

void PlotSamplesTest::csvHasATimeColumnAndEmptyCellsForMissingValues() {
    PlotSamples samples;
    samples.setTraces({Trace(engine::kKindHolding, 0), Trace(engine::kKindHolding, 1, true)});
    // Times are milliseconds since 1970: 61001 is one minute, one second and 1 ms. The three
    // samples span less than an hour, so none is dropped.
    samples.add(1250, {1.0, -1.0});
    samples.add(61001, {std::nullopt, 0.1});
    samples.add(3600000, {65535.0, std::nullopt});
    QCOMPARE(QString::fromStdString(samples.csv()), QString("Time,4x 1,4x 2 signed\r\n"
                                                            "1970-01-01 00:00:01.250,1,-1\r\n"
                                                            "1970-01-01 00:01:01.001,,0.1\r\n"
                                                            "1970-01-01 01:00:00.000,65535,\r\n"));
}

void PlotSamplesTest::tracesAddedAndRemovedKeepTheirOwnValues() {
    PlotSamples samples;
    const PlotTrace a = Trace(engine::kKindHolding, 0), b = Trace(engine::kKindHolding, 1);
    samples.setTraces({a});
    samples.add(1000, {10.0});
    samples.setTraces({a, b});
    samples.add(2000, {11.0, 20.0});
    // Taking a away moves b from position 1 to 0, and its values move along. The sample at 1000
    // was taken before b was added, so it stays with an empty cell.
    samples.setTraces({b});
    samples.add(3000, {21.0});
    QCOMPARE(samples.size(), size_t{3});
    QVERIFY(!samples.value(0, 0));
    QCOMPARE(*samples.value(0, 1), 20.0);
    QCOMPARE(*samples.value(0, 2), 21.0);
    QCOMPARE(QString::fromStdString(samples.csv()), QString("Time,4x 2\r\n"
                                                            "1970-01-01 00:00:01.000,\r\n"
                                                            "1970-01-01 00:00:02.000,20\r\n"
                                                            "1970-01-01 00:00:03.000,21\r\n"));
}

// The last good and the first bad age: exactly an hour old stays, a millisecond more goes.
void PlotSamplesTest::samplesOlderThanAnHourAreDropped() {
    PlotSamples samples;
    samples.setTraces({Trace(engine::kKindHolding, 0)});
    samples.add(1000, {1.0});
    samples.add(2000, {2.0});
    samples.add(1000 + kPlotKeepMs, {3.0});
    QCOMPARE(samples.size(), size_t{3});
    QCOMPARE(samples.time(0), int64_t{1000});
    // The oldest sample is now kPlotKeepMs + 1 old and goes while the new one comes in, so the
    // size stays 3 and index 0 becomes the sample of 2000.
    samples.add(1001 + kPlotKeepMs, {4.0});
    QCOMPARE(samples.size(), size_t{3});
    QCOMPARE(samples.time(0), int64_t{2000});
    QCOMPARE(*samples.value(0, 0), 2.0);
}

QTEST_APPLESS_MAIN(PlotSamplesTest)
#include "plot_samples_test.moc"
