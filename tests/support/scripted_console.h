// The in-memory console with a keyboard script in steps: each step's keys are typed once the
// screen (or the device) shows what the step before waits for. A step that never comes true
// within its bound is recorded as the failure and Escape ends the screen.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_console.h"

namespace kestrltest {

struct Step {
    std::string keys;                   // typed when the step starts
    std::function<bool()> until;        // what the screen shows once the keys took effect
    std::string what;                   // names the step in a failure
    std::function<void()> before = {};  // runs just before the keys are typed
    bool onPoll = false;                // type the keys only when the program polls
};

class ScriptedConsole : public platform::MemoryConsole {
  public:
    explicit ScriptedConsole(std::vector<Step> steps) : steps_(std::move(steps)) {}

    int ReadByte(int timeoutMs) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            if (PendingKeys() > 0) return MemoryConsole::ReadByte(timeoutMs);
            if (Advance(timeoutMs >= 0)) continue;
            if (timeoutMs >= 0) return platform::kNoKey;
            // A blocking read waits only for something outside the screen (the device).
            if (std::chrono::steady_clock::now() > deadline) {
                // The program waits for keys that the script holds back: give it Escape.
                if (failure_.empty()) failure_ = "the program waited for keys the script had not";
                if (endings_++ > 3) return platform::kInputClosed;
                Type("\x1b");
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void Put(int row, int col, const unsigned char* text, int length, int style) override {
        MemoryConsole::Put(row, col, text, length, style);
        if (row == 0 && col == 79 && length == 1) ++spinnerDraws_;
        if (length > 1 && written_.size() < 200000)
            written_.emplace_back(reinterpret_cast<const char*>(text), length);
    }
    // Whether a run of cells containing the text was ever written.
    bool EverWritten(const std::string& text) const {
        for (const std::string& w : written_)
            if (w.find(text) != std::string::npos) return true;
        return false;
    }

    // How often the top right cell (the spinner) was drawn.
    int spinnerDraws() const { return spinnerDraws_; }

    // The first step that did not come true, or empty.
    const std::string& failure() const { return failure_; }
    bool finished() const { return next_ >= steps_.size() && failure_.empty(); }

  private:
    // True when keys were typed.
    bool Advance(bool polled) {
        if (started_ && next_ > 0 && next_ <= steps_.size()) {
            const Step& s = steps_[next_ - 1];
            if (s.until && !s.until()) {
                if (std::chrono::steady_clock::now() < stepDeadline_) return false;
                failure_ = s.what;
                next_ = steps_.size() + 1;
                Type("\x1b\x1b");
                return true;
            }
        }
        started_ = true;
        if (next_ >= steps_.size()) {
            // The script is over: leave the screen.
            if (next_ == steps_.size() || endings_++ < 3) {
                next_ = steps_.size() + 1;
                Type("\x1b");
                return true;
            }
            return false;
        }
        const Step& s = steps_[next_];
        if (s.onPoll && !polled) return false;
        if (s.before) s.before();
        ++next_;
        stepDeadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Type(s.keys);
        return true;
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool started_ = false;
    int endings_ = 0;
    std::string failure_;
    std::vector<std::string> written_;
    int spinnerDraws_ = 0;
    std::chrono::steady_clock::time_point stepDeadline_;
};

// Keys as the PC keyboard sends them: a prefix byte, then the extended code.
inline const std::string kUp = "\xE0\x48";
inline const std::string kDown = "\xE0\x50";
inline const std::string kLeft = "\xE0\x4B";
inline const std::string kRight = "\xE0\x4D";
inline const std::string kPgUp = "\xE0\x49";
inline const std::string kPgDn = "\xE0\x51";
inline const std::string kHome = "\xE0\x47";
inline const std::string kF10 = "\xE0\x44";
inline const std::string kEnter = "\r";
inline const std::string kEscape = "\x1b";

inline std::string Repeat(const std::string& key, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += key;
    return s;
}

}  // namespace kestrltest
