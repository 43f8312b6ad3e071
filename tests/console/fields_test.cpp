#include <cstring>
#include <string>

#include "kit_fixture.h"

using namespace console;

namespace {

// Extended keys are two bytes, 0xE0 and a code. The first literal is split because D is a hex
// digit and would otherwise be read as part of the escape; P, H, K and M are not.
const std::string kF10 =
                      "\xE0"
                      "D",
                  kDown = "\xE0P", kUp = "\xE0H", kLeft = "\xE0K", kRight = "\xE0M";
// Enter (13) and Escape (27), the keys that end an edit in most of these tests.
const char kEnds[] = "\r\x1b";

class FieldsTest : public KitTest {
  protected:
    // The field keeps only the pointer, so the variable behind value must outlive it. Row and
    // column count from 1, as in Screen, while StyleAt counts from 0.
    Field MakeField(int type, void* value, int width) {
        Field f;
        f.row = 8;
        f.column = 20;
        f.width = width;
        f.type = type;
        f.value = value;
        return f;
    }
};

// A nonzero result accepts the value; zero sends the user back to edit the field.
int AtMostTwenty(void* value, int, const Field*) {
    return *static_cast<uint16_t*>(value) <= 20;
}

}  // namespace

TEST_F(FieldsTest, UnacceptableTextIsReportedAndEditedAgainOnEnter) {
    uint32_t value = 0;
    Field f = MakeField(kTypeHundredths, &value, 6);
    // 12.555 does not convert: the error box (closed with F10), then a second edit.
    dev.Type("12.555\r" + kF10 + "12.5\r");
    EXPECT_EQ(AcceptField(&f, kEnds, 0), 13);
    EXPECT_EQ(value, 1250u);
    EXPECT_EQ(dev.bells(), 1);
    EXPECT_EQ(Screen(8, 20, 6), "12.50 ");
    // No key left over shows that the box and the second edit took exactly the keys meant for
    // them.
    EXPECT_EQ(dev.PendingKeys(), 0u);
}

TEST_F(FieldsTest, FailedConversionLeftWithAnotherKeyEndsTheField) {
    uint32_t value = 7;
    Field f = MakeField(kTypeHundredths, &value, 6);
    // Three decimals do not fit hundredths. Down ends the edit and F10 closes the box; with no
    // second edit, the old value 7 stays.
    dev.Type("1.234" + kDown + kF10);
    const char ends[] = {'\r', 27, static_cast<char>(KEY_DOWN), 0};
    EXPECT_EQ(AcceptField(&f, ends, 0), KEY_DOWN);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(dev.PendingKeys(), 0u);
}

TEST_F(FieldsTest, CheckFunctionRejectsAndTheUserTriesAgain) {
    uint16_t value = 3;
    Field f = MakeField(kTypeUnsigned16, &value, 4);
    f.check = AtMostTwenty;
    dev.Type("25\r5\r");
    EXPECT_EQ(AcceptField(&f, kEnds, 0), 13);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(dev.PendingKeys(), 0u);
}

TEST_F(FieldsTest, NegativeTypeAcceptsAnEmptyEntryAndKeepsTheValue) {
    uint16_t value = 77;
    // The sign of the type is a flag: negated, it names the same type but lets the entry be empty.
    Field f = MakeField(-kTypeUnsigned16, &value, 4);
    dev.Type("\r");
    EXPECT_EQ(AcceptField(&f, kEnds, 0), 13);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(Screen(8, 20, 4), "77  ");
    // With the same type positive, the empty entry is an error.
    f.type = kTypeUnsigned16;
    dev.Type("\r" + std::string("\n") + "9\r");
    EXPECT_EQ(AcceptField(&f, kEnds, 0), 13);
    EXPECT_EQ(value, 9);
}

TEST_F(FieldsTest, StartsFromTheValueWithKeepTextAndStateIsUpperCased) {
    uint32_t seconds = 3725;
    Field time = MakeField(kTypeTimeOfDay, &seconds, 5);
    ShowField(&time, 0);
    EXPECT_EQ(Screen(8, 20, 5), "01:02");
    // With kEditKeepText the edit starts from the shown "01:02", so five backspaces clear it
    // first. The new time has no seconds, so 3725 becomes 3720.
    dev.Type(std::string(5, '\x08') + "0102\r");
    EXPECT_EQ(AcceptField(&time, kEnds, kEditKeepText), 13);
    EXPECT_EQ(seconds, 3720u);

    uint16_t state = 1;
    Field st = MakeField(kTypeState, &state, 2);
    dev.Type("mo\r");
    EXPECT_EQ(AcceptField(&st, kEnds, 0), 13);
    EXPECT_EQ(state, 25);
    EXPECT_EQ(Screen(8, 20, 2), "MO");
}

TEST_F(FieldsTest, ChoiceKeysMoveThroughTheChoices) {
    static const char* const kYesNo[] = {"NO", "YES", nullptr};
    static const char* const kThree[] = {"A", "BB", "CCC", nullptr};
    // Space, Left and Right go round the ends of the list, so Left from 0 gives 2, while '+' on
    // the last choice and '-' on the first stay put. Letters pick NO or YES directly, and
    // repeating one changes nothing.
    struct Case {
        const char* const* choices;
        uint16_t start;
        std::string keys;
        uint16_t chosen;
    } cases[] = {
        {kYesNo, 0, "Y\r", 1},         {kYesNo, 0, "YY\r", 1}, {kYesNo, 0, "YY \r", 0},
        {kYesNo, 1, "nN\r", 0},        {kYesNo, 0, "s\r", 1},  {kThree, 0, kLeft + "\r", 2},
        {kThree, 2, kRight + "\r", 0}, {kThree, 2, "+\r", 2},  {kThree, 0, "-\r", 0},
        {kThree, 1, "xq7\r", 1},  // other keys are ignored
        {kThree, 5, "\r", 2},     // an index past the end is taken modulo the count
    };
    for (const Case& c : cases) {
        uint16_t index = c.start;
        Field f = MakeField(kTypeChoice, &index, 3);
        f.choices = c.choices;
        dev.Type(c.keys);
        // Counts start afresh for each row, so the bell check below covers this row's keys alone.
        dev.ResetCounters();
        EXPECT_EQ(AcceptField(&f, kEnds, 0), 13) << c.keys;
        EXPECT_EQ(index, c.chosen) << c.keys;
        EXPECT_EQ(dev.bells(), 0);
        // Choices are padded to the three cells compared: "A" is expected as "A" and two spaces.
        EXPECT_EQ(Screen(8, 20, 3), (std::string(c.choices[c.chosen]) + "   ").substr(0, 3));
    }
}

TEST_F(FieldsTest, ChoiceIsShownInverseWhileChosenAndInvalidPastTheList) {
    static const char* const kChoices[] = {"Non-Priority", "Priority", nullptr};
    uint16_t index = 0;
    Field f = MakeField(kTypeChoice, &index, 3);  // narrower than the longest choice
    f.choices = kChoices;
    dev.Type(" \r");
    AcceptField(&f, kEnds, 0);
    EXPECT_EQ(Screen(8, 20, 13), "Priority     ");
    EXPECT_EQ(dev.StyleAt(7, 19 + 11), kStyleNormal);
    // The first index past the list and one far past it.
    for (uint16_t past : {2, 9}) {
        index = past;
        ShowField(&f, 0);
        EXPECT_EQ(Screen(8, 20, 12), "INVALID     ") << past;
    }
}

TEST_F(FieldsTest, NumberListEditsAsTextOfNumbers) {
    NumberList route{2, {4, 7}};
    Field f = MakeField(kTypeNumberList, &route, 3);
    ShowField(&f, 0);
    EXPECT_EQ(Screen(8, 20, 5), "4,7  ");
    // The 0x19 key comes before the new text so that the old "4,7" does not become part of the
    // entry.
    dev.Type(std::string("\x19") + "1, 2,,3\r");
    EXPECT_EQ(AcceptField(&f, "", 0), 13);
    ASSERT_EQ(route.count, 3);
    EXPECT_EQ(route.numbers[2], 3);
    // Escape leaves the list as it was.
    dev.Type(std::string("\x19") + "9\x1b");
    EXPECT_EQ(AcceptField(&f, "", 0), 27);
    EXPECT_EQ(route.count, 3);
    // The list takes 31 cells here although the field's width is 3, and the abandoned 9 is gone
    // from the screen.
    EXPECT_EQ(Screen(8, 20, 31), "1,2,3" + std::string(26, ' '));
    route.count = 0;
    ShowField(&f, 0);
    EXPECT_EQ(Screen(8, 20, 5), "NONE ");
}

TEST_F(FieldsTest, FormMovesWithEnterDownAndUp) {
    uint16_t a = 0, b = 0, c = 0;
    Field form[3] = {MakeField(kTypeUnsigned16, &a, 4), MakeField(kTypeUnsigned16, &b, 4),
                     MakeField(kTypeUnsigned16, &c, 4)};
    form[1].row = 9;
    form[2].row = 10;
    // a: Enter to b; b: Down to c; c: Up back to b, which now starts from its value; Enter to
    // c, which keeps its value too; Enter on the last record ends the form.
    dev.Type(
        "1\r"
        "2" +
        kDown + "3" + kUp +
        "\r"
        "\r");
    // The numbers are the first record, the last record and the one to start at.
    EXPECT_EQ(EditFields(form, 0, 2, 0, kEnds, 0), 13);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(dev.PendingKeys(), 0u);
    // The form edit marks a record it has been through, so that coming back starts from the stored
    // value.
    EXPECT_TRUE(form[0].flags & kEditKeepText);

    // Up on the first record and Down on the last end the form.
    dev.Type(kUp);
    EXPECT_EQ(EditFields(form, 0, 2, 0, kEnds, 0), KEY_UP);
    dev.Type(kDown);
    EXPECT_EQ(EditFields(form, 0, 2, 2, kEnds, 0), KEY_DOWN);
    // Escape ends it too.
    dev.Type("\x1b");
    EXPECT_EQ(EditFields(form, 0, 2, 1, kEnds, 0), 27);
}

TEST_F(FieldsTest, IllegalTypeEndsTheProcessAfterTheErrorBox) {
    char text[8] = {};
    Field f = MakeField(23, text, 4);
    dev.Type(kF10);
    // The call runs in a child process, so its exit does not end the test program. F10 is queued
    // beforehand because the error box waits for a key before the exit.
    EXPECT_EXIT(AcceptField(&f, kEnds, 0), ::testing::ExitedWithCode(0), "");
}

TEST_F(FieldsTest, LabelsPrintAtTheirPlaces) {
    // A null text ends the table, so PrintLabels needs no count.
    const Label labels[] = {
        {7, 30, "Port", 0}, {8, 30, "Baud rate", kStyleBright}, {0, 0, nullptr, 0}};
    PrintLabels(labels);
    EXPECT_EQ(Screen(7, 30, 5), "Port ");
    EXPECT_EQ(Screen(8, 30, 9), "Baud rate");
    EXPECT_EQ(dev.StyleAt(7, 29), kStyleBright);
}
