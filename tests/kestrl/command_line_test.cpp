// KESTRL's switches, long options and route text, parsed in-process.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fieldbus/link.h"
#include "kestrl/command_line.h"
#include "kestrl/connect.h"

using namespace kestrl;

namespace {

// What a parser printed, caught in a file (a stream in memory is not on every system).
class Output {
  public:
    Output() {
        // Each test runs in a process of its own, several at once: the tag keeps their files
        // apart.
        static const std::string tag = std::to_string(std::random_device{}());
        static int serial = 0;
        path_ =
            ::testing::TempDir() + "kestrl_output_" + tag + "_" + std::to_string(++serial) + ".txt";
        file_ = std::fopen(path_.c_str(), "w+");
    }
    ~Output() {
        if (file_) std::fclose(file_);
        std::remove(path_.c_str());
    }
    FILE* file() const { return file_; }
    std::string Text() const {
        std::string text;
        std::fflush(file_);
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

  private:
    std::string path_;
    FILE* file_ = nullptr;
};

// rc is kContinue when the line was accepted and 1 when the program should stop, which includes
// the help text; out holds whatever was printed.
struct Parsed {
    int rc;
    ViewerOptions o;
    std::string out;
};

// Runs the steps in the order they depend on each other: switches first, then the count limit,
// which follows the kind they chose, then the route. When the switches stop the line, the other
// two are left out, so o may be half filled if rc is not kContinue. args is taken by value because
// argv needs writable strings.
Parsed Parse(std::vector<std::string> args) {
    Parsed p;
    std::vector<char*> argv{const_cast<char*>("kestrl")};
    for (auto& a : args)
        argv.push_back(a.data());
    Output out;
    p.rc = ParseArguments(static_cast<int>(argv.size()), argv.data(), &p.o, out.file());
    if (p.rc == kContinue) {
        LimitCount(&p.o);
        p.rc = ParseRoute(&p.o, out.file());
    }
    p.out = out.Text();
    return p;
}

TEST(KestrlCommandLine, RegisterNumbersFollowTheHexSwitchSeenSoFar) {
    // Decimal, because -X comes after it; in the second line the same digits are 16.
    EXPECT_EQ(Parse({"-R10", "-X"}).o.firstRegister, 10);
    EXPECT_EQ(Parse({"-X", "-r10"}).o.firstRegister, 0x10);
}

TEST(KestrlCommandLine, ExtendedMemoryStartsAtRecordZeroUnlessRSetItLater) {
    // -6 alone means file 0; a digit behind it names another, so -67 is file 7.
    Parsed a = Parse({"-6"});
    EXPECT_EQ(a.o.extended, 1);
    EXPECT_EQ(a.o.file, 0);
    EXPECT_EQ(a.o.firstRegister, 0);
    // -6 sets the first register back to 0, so an -R before it is lost and one after it counts.
    EXPECT_EQ(Parse({"-R1", "-67"}).o.firstRegister, 0);
    EXPECT_EQ(Parse({"-67", "-R1"}).o.firstRegister, 1);
    EXPECT_EQ(Parse({"-67"}).o.file, 7);
}

TEST(KestrlCommandLine, CountLimits) {
    struct Case {
        // Registers stop at 125 and points, chosen with -0 or -1, at 2000. 0 is raised to 1, but a
        // negative count becomes the full 125.
        std::vector<std::string> args;
        int count;
    } cases[] = {
        {{"-L0"}, 1},    {{"-L500"}, 125}, {{"-L500", "-0"}, 500}, {{"-L3000", "/1"}, 2000},
        {{"-L-1"}, 125}, {{"-L20"}, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.args).o.count, c.count) << c.args[0];
}

TEST(KestrlCommandLine, LongOptions) {
    EXPECT_EQ(Parse({"--TIMEOUT=100"}).o.replyTimeout, 100);
    EXPECT_EQ(Parse({"--transnum=5"}).o.transnum, 5);
    // An option without its value is refused as a whole, not read as 0.
    Parsed empty = Parse({"--timeout="});
    EXPECT_EQ(empty.rc, 1);
    EXPECT_EQ(empty.out, "Unrecognized switch: \"--timeout=\"\n");
    // Help also returns 1: nothing is wrong, but the program has nothing further to do.
    Parsed help = Parse({"--LongHelp"});
    EXPECT_EQ(help.rc, 1);
    EXPECT_NE(help.out.find("-Frr=vv     Force register rr to value vv"), std::string::npos);
}

TEST(KestrlCommandLine, ForceSwitch) {
    Parsed dec = Parse({"-F100=3"});
    EXPECT_EQ(dec.o.forceRegister, 100);
    EXPECT_EQ(dec.o.forceValue, 3);
    Parsed hex = Parse({"-f8174=xc5c5"});
    EXPECT_EQ(hex.o.forceValue, 0xC5C5);
    Parsed bad = Parse({"-F100"});
    EXPECT_EQ(bad.rc, 1);
    EXPECT_EQ(bad.out, "\nCould not parse -F parameter.  Use format -F8174=3 or -f8174=xc5c5\n");
}

TEST(KestrlCommandLine, RoutesFromOneOrSeveralArguments) {
    // Separate arguments are joined with blanks, and a blank separates drops as a comma does, so
    // both lines give the same route. Eight drops is the limit.
    Parsed split = Parse({"COM1:", "1", "2", "3"});
    Parsed joined = Parse({"COM1:", "1,2,3"});
    ASSERT_EQ(split.rc, kContinue);
    EXPECT_STREQ(split.o.routeText, "1 2 3");
    EXPECT_EQ(split.o.route.count, 3);
    EXPECT_EQ(joined.o.route.count, 3);
    EXPECT_EQ(joined.o.route.drops[2], 3);
    EXPECT_EQ(Parse({"x.y", "1 2 3 4 5 6 7 8"}).o.route.count, 8);
    Parsed nine = Parse({"x.y", "1,2,3,4,5,6,7,8,9"});
    EXPECT_EQ(nine.rc, 1);
    EXPECT_EQ(nine.out, "Too many drops in route \"1,2,3,4,5,6,7,8,9\"\n");
    Parsed semi = Parse({"x.y", "1;2"});
    EXPECT_EQ(semi.out, "Illegal character ';' in route field \"1;2\"\n");
}

TEST(KestrlCommandLine, OverlongTextsAreRefusedNotCut) {
    std::string longHost(90, 'a');
    Parsed p = Parse({longHost + ".example"});
    EXPECT_EQ(p.rc, 1);
    EXPECT_NE(p.out.find("Address too long"), std::string::npos);
    // With the blank between them the arguments make 80 + 1 + 4 = 85 characters. Eighty digits are
    // no drop number either, but it is the length that must be reported.
    Parsed r = Parse({"h.x", std::string(80, '1'), "2222"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("Route too long"), std::string::npos);
}

TEST(KestrlCommandLine, DevicePathsAreAddressesNotSwitches) {
    // A slash starts a switch as well as a device path: /dev/ttyUSB0 is kept as the address, while
    // /B still works and sets mode 2.
    Parsed p = Parse({"/dev/ttyUSB0", "/B", "5"});
    ASSERT_EQ(p.rc, kContinue);
    EXPECT_STREQ(p.o.addressText, "/dev/ttyUSB0");
    EXPECT_EQ(p.o.mode, 2);
}

// Numbers are read whole and within their field: nothing wraps into another value, register,
// unit, port or timeout.
TEST(KestrlCommandLine, NumbersAreStrictAndWithinTheirField) {
    // Negative values are kept as given: -1 stays -1 here, unlike xFFFF. x, 0x and 0X all
    // introduce hexadecimal digits.
    struct Good {
        std::vector<std::string> args;
        long reg, value;
    } good[] = {
        {{"-F100=0x1F"}, 100, 0x1F}, {{"-F100=0X1f"}, 100, 0x1F},
        {{"-F100=x1F"}, 100, 0x1F},  {{"-F100=65535"}, 100, 65535},
        {{"-F100=-1"}, 100, -1},     {{"-F65535=xFFFF"}, 65535, 0xFFFF},
    };
    for (const Good& g : good) {
        Parsed p = Parse(g.args);
        EXPECT_EQ(p.rc, kContinue) << g.args[0] << p.out;
        EXPECT_EQ(p.o.forceRegister, g.reg) << g.args[0];
        EXPECT_EQ(p.o.forceValue, g.value) << g.args[0];
    }
    // Each line is wrong in one number: trailing letters, no digits, or a value just outside or
    // far outside its field. The longest ones would overflow a 32-bit or even a 64-bit conversion.
    const std::vector<std::string> refused[] = {
        {"-F100=5junk"},
        {"-F100=70000"},
        {"-F100=99999999999"},
        {"-F100=-32769"},
        {"-F100=x10000"},
        {"-F70000=1"},
        {"-F1x=1"},
        {"-F100="},
        {"--timeout=65536"},
        {"--timeout=-1"},
        {"--timeout=0"},
        {"--timeout=10s"},
        {"--transnum=70000"},
        {"-R99999999999"},
        {"-R12ab"},
        {"x.y", "257"},
        {"x.y", "99999999999999999999999"},
    };
    for (const auto& args : refused) {
        Parsed p = Parse(args);
        EXPECT_EQ(p.rc, 1) << args.back();
        EXPECT_FALSE(p.out.empty()) << args.back();
    }
    EXPECT_EQ(Parse({"--timeout=65535"}).o.replyTimeout, 65535);
    EXPECT_EQ(Parse({"x.y", "255"}).o.route.drops[0], 255);
}

TEST(KestrlCommandLine, TcpPortOutsideItsRangeIsRefusedBeforeAnyConnect) {
    for (const char* address : {"127.0.0.1:70000", "127.0.0.1:0", "127.0.0.1:80x", "127.0.0.1:"}) {
        Parsed p = Parse({address});
        // The parser takes the address as it stands; the port is judged only by OpenConnection,
        // which must refuse it and leave handle null. An empty port is refused too, not replaced
        // by a default.
        ASSERT_EQ(p.rc, kContinue);
        Output out;
        EXPECT_EQ(OpenConnection(&p.o, out.file()), 1) << address;
        EXPECT_EQ(p.o.handle, nullptr);
        const std::string text = out.Text();
        EXPECT_NE(text.find("Bad TCP port"), std::string::npos) << text;
    }
}

}  // namespace

namespace {

using register_values::WordOrder;

// -F reads its value in the form --float or --int32 gives, wherever they stand on the line;
// the word order applies when the value is written.
TEST(KestrlWideValues, ForceValueInTheGivenForm) {
    // bits is the value as 32 bits, before any word order: 1.5 is 0x3FC00000 with kCDAB too. -0
    // keeps its sign as 0x80000000, 1e-45 rounds to the smallest float, bits 1, and for --int32
    // both -2147483648 and 2147483648 give 0x80000000.
    struct Case {
        std::vector<std::string> args;
        long reg;
        uint32_t bits;
        WideValue wide;
        WordOrder order;
    } cases[] = {
        {{"--float", "-F100=1.5"}, 100, 0x3FC00000, WideValue::kFloat, WordOrder::kABCD},
        {{"-F100=1.5", "--order=cdab", "--FLOAT"},
         100,
         0x3FC00000,
         WideValue::kFloat,
         WordOrder::kCDAB},
        {{"--float", "-F7=-0"}, 7, 0x80000000, WideValue::kFloat, WordOrder::kABCD},
        {{"--float", "-F7=x3fc00000"}, 7, 0x3FC00000, WideValue::kFloat, WordOrder::kABCD},
        {{"--float", "-F7=1e-45", "/-order=DCBA"}, 7, 1, WideValue::kFloat, WordOrder::kDCBA},
        {{"--int32", "-F65534=-1"}, 65534, 0xFFFFFFFF, WideValue::kInt32, WordOrder::kABCD},
        {{"--int32", "-F0=4294967295"}, 0, 0xFFFFFFFF, WideValue::kInt32, WordOrder::kABCD},
        {{"--int32", "-F1=-2147483648"}, 1, 0x80000000, WideValue::kInt32, WordOrder::kABCD},
        {{"--int32", "-F1=2147483648", "--order=BADC"},
         1,
         0x80000000,
         WideValue::kInt32,
         WordOrder::kBADC},
        {{"-F1=0x89abcdef", "--int32"}, 1, 0x89ABCDEF, WideValue::kInt32, WordOrder::kABCD},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(p.rc, kContinue) << p.out;
        EXPECT_EQ(p.o.forceRegister, c.reg);
        EXPECT_EQ(p.o.forceBits, c.bits);
        EXPECT_EQ(p.o.wideValue, c.wide);
        EXPECT_EQ(p.o.wordOrder, c.order);
    }
    // Without the options nothing changes: 1.5 is no 16-bit value.
    Parsed plain = Parse({"-F100=1.5", "--order=CDAB"});
    // --order alone doesn't widen the value.
    EXPECT_EQ(plain.rc, 1);
    EXPECT_EQ(plain.out,
              "\nCould not parse -F parameter.  Use format -F8174=3 or -f8174=xc5c5\n"
              "The register is 0 to 65535, the value a 16-bit number.\n");
    EXPECT_EQ(Parse({"-R5"}).o.wideValue, WideValue::kNone);
}

TEST(KestrlWideValues, RefusalsSayWhatFits) {
    const std::string parse =
        "\nCould not parse -F parameter.  Use format -F8174=3 or -f8174=xc5c5\n";
    // The register ends at 65534 because a wide value takes two: from 65535 the second would lie
    // outside the range.
    const std::string asFloat =
        parse +
        "With --float the register is 0 to 65534 and the value a number of at most "
        "3.4028235e+38 in size, nan or inf, or x and up to 8 hexadecimal digits of its "
        "bits.\n";
    const std::string asInt32 = parse +
                                "With --int32 the register is 0 to 65534 and the value a whole "
                                "number from -2147483648 to 4294967295, or x and up to 8 "
                                "hexadecimal digits.\n";
    // Several refused numbers sit right at the edge: 3.4028236e38 is just above the largest float,
    // 7e-46 is under half the smallest one and would round to 0, and 4294967296 is 2 to the 32nd.
    // The two forms exclude each other even with a valid -F between them, and neither goes with
    // points.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--float", "-F100=3.4028236e38"}, asFloat},
        {{"--float", "-F100=7e-46"}, asFloat},
        {{"--float", "-F100=1,5"}, asFloat},
        {{"--float", "-F100="}, asFloat},
        {{"--float", "-F100=x"}, asFloat},
        {{"--float", "-F=1"}, asFloat},
        {{"--float", "-F65535=1"}, asFloat},
        {{"--int32", "-F100=4294967296"}, asInt32},
        {{"--int32", "-F100=-2147483649"}, asInt32},
        {{"--int32", "-F100=x123456789"}, asInt32},
        {{"--int32", "-F100=1.0"}, asInt32},
        {{"--int32", "-F100=xG"}, asInt32},
        {{"--float", "--int32"}, "Give --float or --int32, not both.\n"},
        {{"--int32", "-F1=1", "--float"}, "Give --float or --int32, not both.\n"},
        {{"--order=ABDC"}, "Bad word order \"ABDC\": ABCD, CDAB, BADC or DCBA\n"},
        {{"--order="}, "Bad word order \"\": ABCD, CDAB, BADC or DCBA\n"},
        {{"--float", "-0"}, "--float needs registers: not with -0 or -1.\n"},
        {{"-1", "--int32"}, "--int32 needs registers: not with -0 or -1.\n"},
        {{"--floats"}, "Unrecognized switch: \"--floats\"\n"},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.args);
        EXPECT_EQ(p.rc, 1) << c.args.back();
        EXPECT_EQ(p.out, c.out) << c.args.back();
    }
    // Registers of the other kinds take a wide value.
    EXPECT_EQ(Parse({"--float", "-3"}).rc, kContinue);
    // -63 is extended memory, file 3.
    EXPECT_EQ(Parse({"--int32", "-63"}).rc, kContinue);
}

}  // namespace
