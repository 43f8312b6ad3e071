/*
 * Tests a whole name against a wildcard pattern, folding letters to upper case before comparing
 * them. Match walks both strings together, one name character per simple pattern element, and
 * calls itself where a star or a parenthesised number can take a varying number of characters.
 * InSet and InRanges judge one bracketed element and also report where the pattern continues after
 * it.
 */
#include <cctype>
#include <cstdint>

#include "console/file_chooser.h"
#include "platform/text_compare.h"

namespace console {
namespace {

bool SameLetter(char a, char b) {
    return platform::UpperAscii(a) == platform::UpperAscii(b);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One character against "[set]"; pattern points after "[". Sets *end after "]".
bool InSet(const char* pattern, char c, const char** end) {
    // The scan goes on after a hit because the caller needs the position after "]". For "A-CX]"
    // and 'b', the folded B lies in A..C, then X is read as a range of one. A "-" just before "]"
    // counts as an ordinary member.
    bool found = false;
    const char* p = pattern;
    const unsigned char u = static_cast<unsigned char>(platform::UpperAscii(c));
    while (*p != '\0' && *p != ']') {
        unsigned char lo = static_cast<unsigned char>(platform::UpperAscii(*p));
        unsigned char hi = lo;
        if (p[1] == '-' && p[2] != '\0' && p[2] != ']') {
            hi = static_cast<unsigned char>(platform::UpperAscii(p[2]));
            p += 3;
        } else {
            ++p;
        }
        if (u >= lo && u <= hi) found = true;
    }
    *end = *p == ']' ? p + 1 : p;
    return found;
}

// Reads a decimal number (capped, so a long run of digits cannot overflow).
uint64_t ReadNumber(const char** p) {
    uint64_t n = 0;
    while (IsDigit(**p)) {
        // Growth stops at 12 significant digits; later digits are consumed but dropped. Match caps
        // the name's number in the same way, so both sides stay comparable.
        if (n < 100000000000ULL) n = n * 10 + static_cast<uint64_t>(**p - '0');
        ++*p;
    }
    return n;
}

// Whether value lies in "n,n-m,n-" up to ")"; pattern points after "(". Sets *end after ")".
bool InRanges(const char* pattern, uint64_t value, const char** end) {
    bool found = false;
    const char* p = pattern;
    while (*p != '\0' && *p != ')') {
        if (!IsDigit(*p)) {
            ++p;
            continue;
        }
        const uint64_t lo = ReadNumber(&p);
        uint64_t hi = lo;
        if (*p == '-') {
            ++p;
            // An open range such as "20-" has no upper limit.
            hi = IsDigit(*p) ? ReadNumber(&p) : UINT64_MAX;
        }
        if (value >= lo && value <= hi) found = true;
    }
    *end = *p == ')' ? p + 1 : p;
    return found;
}

bool Match(const char* pattern, const char* name) {
    for (;;) {
        const char pc = *pattern;
        if (pc == '\0') return *name == '\0';
        if (pc == '*') {
            while (*pattern == '*')
                ++pattern;
            if (*pattern == '\0') return true;
            // The star first takes nothing, then one character more each time. The empty rest is
            // tried too, since the remaining pattern may itself match an empty string.
            for (const char* rest = name;; ++rest) {
                if (Match(pattern, rest)) return true;
                if (*rest == '\0') return false;
            }
        }
        if (pc == '(') {
            // The number is a run of digits; a shorter run is tried when the longest fails
            // to let the rest of the pattern match.
            int digits = 0;
            while (IsDigit(name[digits]))
                ++digits;
            // With "(1-20)5" and "125", 125 is out of range, but taking two digits gives 12 and
            // leaves "5" to match. Without a digit the loop is skipped and the match fails.
            for (int take = digits; take >= 1; --take) {
                const char* p = name;
                uint64_t value = 0;
                for (int i = 0; i < take; ++i, ++p) {
                    if (value < 100000000000ULL)
                        value = value * 10 + static_cast<uint64_t>(*p - '0');
                }
                const char* after = nullptr;
                if (InRanges(pattern + 1, value, &after) && Match(after, p)) return true;
            }
            return false;
        }
        // Each element below consumes exactly one character, so an exhausted name cannot match.
        if (*name == '\0') return false;
        const char c = *name;
        bool ok;
        switch (pc) {
            case '=':
                ok = true;
                ++pattern;
                break;
            case '#':
                ok = IsDigit(c);
                ++pattern;
                break;
            case '?':
                ok = std::isalpha(static_cast<unsigned char>(c)) != 0 &&
                     static_cast<unsigned char>(c) < 0x80;
                ++pattern;
                break;
            case '[':
                ok = InSet(pattern + 1, c, &pattern);
                break;
            default:
                ok = SameLetter(pc, c);
                ++pattern;
        }
        if (!ok) return false;
        ++name;
    }
}

}  // namespace

int MatchPattern(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return 0;
    return Match(pattern, name) ? 1 : 0;
}

}  // namespace console
