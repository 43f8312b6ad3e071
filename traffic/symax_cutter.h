// Cuts a Sy/Max byte stream, one byte at a time, into the frames a trace shows: a DLE SOH ...
// DLE ETX frame with its check (one byte, or two in CRC mode), a DLE pair of a link character
// (acknowledgement, NAK, ENQ, SYN), a run of fill bytes, or a stray byte.
#pragma once
#include <cstdint>
#include <vector>

namespace traffic {

class SymaxCutter {
  public:
    // Takes one byte; calls emit(bytes) for each frame it completes (a fill run completes when
    // another byte comes, or at flush()).
    template <typename Emit>
    void add(std::uint8_t b, bool crc, Emit&& emit) {
        if (state_ == State::kFill && b != kFill) {
            emit(frame_);
            frame_.clear();
            state_ = State::kIdle;
        }
        frame_.push_back(b);
        switch (state_) {
            case State::kIdle:
                if (b == kDle)
                    state_ = State::kAfterDle;
                else if (b == kFill)
                    state_ = State::kFill;
                else
                    done(emit);
                return;
            case State::kFill:
                return;
            case State::kAfterDle:
                if (b == kSoh)
                    state_ = State::kFrame;
                else
                    done(emit);
                return;
            case State::kFrame:
                if (b == kDle) state_ = State::kFrameDle;
                return;
            case State::kFrameDle:
                if (b == kEtx) {
                    checkLeft_ = crc ? 2 : 1;
                    state_ = State::kCheck;
                } else if (b == kSoh) {
                    // A new frame inside the one being cut: the old one was never finished.
                    frame_.erase(frame_.begin(), frame_.end() - 2);
                    state_ = State::kFrame;
                } else {
                    state_ = State::kFrame;
                }
                return;
            case State::kCheck:
                if (--checkLeft_ == 0) done(emit);
                return;
        }
    }
    // Ends a fill run that nothing followed yet.
    template <typename Emit>
    void flush(Emit&& emit) {
        if (state_ == State::kFill) done(emit);
    }

  private:
    static constexpr std::uint8_t kDle = 0x10, kSoh = 0x01, kEtx = 0x03, kFill = 0xFE;
    enum class State { kIdle, kFill, kAfterDle, kFrame, kFrameDle, kCheck };
    template <typename Emit>
    void done(Emit& emit) {
        emit(frame_);
        frame_.clear();
        state_ = State::kIdle;
    }
    State state_ = State::kIdle;
    int checkLeft_ = 0;
    std::vector<std::uint8_t> frame_;
};

}  // namespace traffic
