// What the byte streams have in common: the callbacks their thread makes into the connection
// class, and the error text of the last open or transport failure.
//
// A stream does not start its thread when it is constructed: the most-derived class calls
// open() at the end of its constructor and close() at the start of its destructor, so that the
// thread never calls into an object that is not fully built or already partly destroyed.
#pragma once
#include <cstdint>
#include <mutex>

namespace engine {

class ByteStream {
  public:
    ByteStream();
    virtual ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // The last open or transport error, "No Error" while there is none. The text is a copy
    // private to the calling thread, valid until that thread asks again.
    const char* streamErrorText() const;

  protected:
    // Called on the stream's thread, never concurrently with each other or with onReceive()
    // and never while the stream holds its lock: whenever the thread has nothing else to do,
    // and at least every kIdleIntervalMs.
    virtual void onIdle();
    // Called with every chunk of received bytes, in order: on the stream's thread, or on a
    // caller's thread that receives its own replies (TcpipStream::beginCallerRead), never two
    // at once. The result is ignored.
    virtual bool onReceive(int32_t length, const uint8_t* bytes);
    // Called on the stream's thread after onReceive(): how many more bytes the frame being
    // received needs, as far as the connection can tell (0: unknown, or none). A serial stream
    // leaves its port alone while all but the last of them are on their way.
    virtual int32_t bytesDue();

    void setErrorText(const char* text);
    void setIoErrorText(long errorNumber);

    static constexpr int kIdleIntervalMs = 100;
    static constexpr int kErrorTextSize = 256;

  private:
    mutable std::mutex textLock_;  // innermost: nothing is called while it is held
    char errorText_[kErrorTextSize];
};

}  // namespace engine
