#include "tools/devsim/memory_file.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/file_replace.h"

namespace devsim {

namespace {

// No line of a memory file is near this long; a longer one is not a memory file (or is a
// device such as /dev/zero), and is refused before it fills the memory.
constexpr size_t kMaxLine = 256;

// Reads one line of at most kMaxLine characters. False at the end of the input; *tooLong when
// the line did not end in time.
bool ReadLine(std::istream& in, std::string* line, bool* tooLong) {
    line->clear();
    *tooLong = false;
    std::istream::int_type c;
    while ((c = in.get()) != std::istream::traits_type::eof()) {
        if (c == '\n') return true;
        if (line->size() == kMaxLine) {
            *tooLong = true;
            return true;
        }
        line->push_back(static_cast<char>(c));
    }
    return !line->empty();
}

// The line as an error message shows it: printable and short.
std::string Shown(const std::string& line) {
    std::string out;
    for (char c : line.substr(0, 60))
        out.push_back(c >= ' ' && c <= '~' ? c : '?');
    return line.size() > 60 ? out + "..." : out;
}

// Reads an unsigned number (decimal, or hex after 0x) at *p; advances *p past it.
bool Number(const char** p, unsigned long max, unsigned long* value) {
    const char* s = *p;
    if (*s < '0' || *s > '9') return false;
    // "0x" counts as a prefix only before a hex digit: "0x:" is the number 0 then "x:".
    int base = (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
                std::isxdigit(static_cast<unsigned char>(s[2])))
                   ? 16
                   : 10;
    if (base == 16) s += 2;
    unsigned long v = 0;
    const char* last = s + std::strlen(s);
    auto [end, ec] = std::from_chars(s, last, v, base);
    if (end == s || ec != std::errc() || v > max) return false;
    *p = end;
    *value = v;
    return true;
}

std::string Trim(const std::string& line) {
    std::string s = line.substr(0, line.find('#'));
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Applies one trimmed, non-empty line; returns an error text or "".
std::string ApplyLine(const std::string& line, const Station& station) {
    const char* p = line.c_str();
    // Everything up to the line's real end must be read: a NUL is no end of the line.
    const char* end = line.data() + line.size();
    UnitMemory* m = station.units().empty() ? nullptr : station.units().front().memory.get();
    unsigned long unit = 0, kind = 0, number = 0, record = 0, value = 0;
    if (*p == 'u' || *p == 'U') {
        ++p;
        if (!Number(&p, 255, &unit) || *p++ != ':') return "bad unit prefix";
        m = station.Find(static_cast<uint8_t>(unit), false);
        if (!m) return "unit " + std::to_string(unit) + " is not simulated";
    }
    if (!m) return "no unit";
    if (!Number(&p, 6, &kind) || (*p != 'x' && *p != 'X') || p[1] != ':')
        return "expected 0x:, 1x:, 3x:, 4x: or 6x:";
    p += 2;
    if (kind == 6) {
        if (!Number(&p, 65535, &number) || *p++ != ':' || !Number(&p, kFileRecords - 1, &record))
            return "expected 6x:FILE:RECORD (record 0..9999)";
    } else if (kind == 0 || kind == 1 || kind == 3 || kind == 4) {
        if (!Number(&p, kTableSize, &number) || number < 1) return "point number must be 1..65536";
    } else {
        return "unknown kind";
    }
    if (*p++ != '=') return "expected =";
    bool bit = kind == 0 || kind == 1;
    if (!Number(&p, bit ? 1 : 65535, &value))
        return bit ? "value must be 0 or 1" : "value must be 0..65535";
    if (p != end) return "unexpected text after the value";
    std::lock_guard<std::mutex> lock(m->mutex);
    auto v16 = static_cast<uint16_t>(value);
    switch (kind) {
        case 0:
            m->coils[number - 1] = static_cast<uint8_t>(value);
            break;
        case 1:
            m->inputs[number - 1] = static_cast<uint8_t>(value);
            break;
        case 3:
            m->inputRegs[number - 1] = v16;
            break;
        case 4:
            m->holding[number - 1] = v16;
            break;
        default:
            if (!m->SetFileRecord(static_cast<uint16_t>(number), static_cast<uint16_t>(record),
                                  v16))
                return "more 6x records than the limit of " + std::to_string(m->budget->limit());
    }
    return "";
}

}  // namespace

bool LoadMemoryText(std::istream& in, const Station& station, std::string* error) {
    std::string line;
    bool tooLong = false;
    for (int n = 1; ReadLine(in, &line, &tooLong); ++n) {
        if (tooLong) {
            *error = "line " + std::to_string(n) + ": longer than " + std::to_string(kMaxLine) +
                     " characters";
            return false;
        }
        std::string t = Trim(line);
        if (t.empty()) continue;
        std::string why = ApplyLine(t, station);
        if (!why.empty()) {
            *error = "line " + std::to_string(n) + ": " + why + ": " + Shown(t);
            return false;
        }
    }
    if (in.bad()) {
        *error = "read failed";
        return false;
    }
    return true;
}

bool LoadMemoryFile(const std::string& path, const Station& station, std::string* error) {
    std::error_code ec;
    // A directory opens as a stream on this system and then reads as nothing.
    if (std::filesystem::is_directory(path, ec)) {
        *error = path + ": is a directory";
        return false;
    }
    // Only a regular file (or the empty device) is read: opening a FIFO would wait for a
    // writer with the stop signals held back, and a device may never end.
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        std::filesystem::canonical(path, ec) != "/dev/null") {
        *error = path + ": is not a regular file";
        return false;
    }
    if (int err = platform::FileReadError(path); err != 0) {
        *error = path + ": " + platform::SystemErrorString(err);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    if (!LoadMemoryText(in, station, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

void DumpMemoryText(std::ostream& out, const Station& station) {
    bool prefix = station.Separate();
    for (UnitMemory* m : station.Memories()) {
        std::string unit;
        if (prefix) {
            for (const auto& u : station.units())
                if (u.memory.get() == m) {
                    unit = "u" + std::to_string(u.id) + ":";
                    break;
                }
        }
        std::lock_guard<std::mutex> lock(m->mutex);
        for (uint32_t i = 0; i < kTableSize; ++i)
            if (m->coils[i]) out << unit << "0x:" << i + 1 << "=1\n";
        for (uint32_t i = 0; i < kTableSize; ++i)
            if (m->inputs[i]) out << unit << "1x:" << i + 1 << "=1\n";
        for (uint32_t i = 0; i < kTableSize; ++i)
            if (m->inputRegs[i]) out << unit << "3x:" << i + 1 << "=" << m->inputRegs[i] << "\n";
        for (uint32_t i = 0; i < kTableSize; ++i)
            if (m->holding[i]) out << unit << "4x:" << i + 1 << "=" << m->holding[i] << "\n";
        for (const auto& [key, value] : m->records())
            out << unit << "6x:" << (key >> 16) << ":" << (key & 0xFFFF) << "=" << value << "\n";
    }
}

bool CheckDumpFile(const std::string& path, std::string* error) {
    std::string why;
    if (platform::CheckReplaceable(path, &why)) return true;
    *error = "cannot write the dump to " + path + ": " + why;
    return false;
}

bool DumpMemoryFile(const std::string& path, const Station& station, std::string* error) {
    std::ostringstream text;
    DumpMemoryText(text, station);
    std::string why;
    if (platform::ReplaceFile(path, text.str(), &why)) return true;
    *error = "cannot write the dump to " + path + ": " + why + " (the previous file is kept)";
    return false;
}

}  // namespace devsim
