// A Sy/Max device played by the test on a pty. It keeps the link as a device does: every good
// frame is acknowledged with its sequence character, a frame repeating the previous sequence
// character is taken as a repeat (acknowledged, not carried out), DLE ENQ is answered with the
// last acknowledgement. It answers native reads and writes, plain and priority, and tunnelled
// Modbus (functions 1 to 6, 15, 16) from a memory in which register or input register a holds
// valueOf(a) and coil a holds a % 2 until written. The test turns on its faults: silence, late
// replies, a reply sent twice.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"

namespace enginetest {

class ScriptedSymaxDevice {
  public:
    struct Frame {
        uint8_t sequence = 0;
        std::vector<uint8_t> route;  // the route characters
        std::vector<uint8_t> body;
        bool repeat = false;  // carried the previous frame's sequence character
    };

    ScriptedSymaxDevice() = default;
    ~ScriptedSymaxDevice();
    ScriptedSymaxDevice(const ScriptedSymaxDevice&) = delete;
    ScriptedSymaxDevice& operator=(const ScriptedSymaxDevice&) = delete;

    bool start();
    const std::string& path() const { return pty_.slavePath; }

    // Distinct for every address, so that a value shown at another address is seen.
    static uint16_t valueOf(int address) { return static_cast<uint16_t>(address ^ 0xA500); }

    // Frames keep arriving and are recorded, but nothing is acknowledged or answered.
    std::atomic<bool> silent{false};
    // Replies go out this long after their requests: every reply while lateReplies is -1, else
    // the next lateReplies replies (the later ones at once).
    std::atomic<int> replyDelayMs{0};
    std::atomic<int> lateReplies{-1};
    // After acknowledging the next request, the previous reply frame goes out again as it was
    // (same sequence character), as when the device missed its acknowledgement.
    std::atomic<bool> repeatLastReply{false};
    // What a priority write's reply says: its success flag (bit 7 of byte 3) and its status.
    std::atomic<bool> priorityWriteFlag{false};
    std::atomic<int> priorityWriteStatus{0};

    std::vector<Frame> frames();    // every good frame from the link, in order
    std::vector<uint8_t> wire();    // every byte from the link
    uint16_t holding(int address);  // the memory now
    uint8_t coil(int address);
    int replies();  // reply frames sent (repeats not counted)

  private:
    void run();
    void take(uint8_t b);
    void frameDone();
    void answer(const Frame& f);
    std::vector<uint8_t> replyTo(const std::vector<uint8_t>& body);
    void sendDue();
    void send(const std::vector<uint8_t>& bytes);

    platform::Pty pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;

    // Receive machine (device thread only).
    enum State { kIdle, kSequence, kRoute, kBody, kCheck } state_ = kIdle;
    bool afterDle_ = false;
    uint16_t check_ = 0;
    Frame current_;
    uint8_t lastSequence_ = 0;
    uint8_t lastAck_ = 0x15;
    uint8_t txSequence_ = 0x11;

    struct Scheduled {
        uint32_t due;
        std::vector<uint8_t> route;
        std::vector<uint8_t> body;
    };
    std::deque<Scheduled> scheduled_;
    std::vector<uint8_t> lastReplyFrame_;

    // Guarded by mutex_.
    std::vector<Frame> frames_;
    std::vector<uint8_t> wire_;
    std::map<int, uint16_t> holding_;
    std::map<int, uint8_t> coils_;
    int replies_ = 0;
};

}  // namespace enginetest
