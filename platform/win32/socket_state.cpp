/*
 * The first EnsureWinsock call starts Winsock and later calls return its stored result; the set of
 * non-blocking sockets is read and changed only under g_mutex.
 */
#include "platform/win32/socket_state.h"

#include <mutex>
#include <unordered_set>

namespace platform {

namespace {

struct Winsock {
    bool ok = false;
    Winsock() {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (ok) WSACleanup();
    }
};

std::mutex g_mutex;
std::unordered_set<SOCKET>& NonBlocking() {
    static std::unordered_set<SOCKET> set;
    return set;
}

}  // namespace

bool EnsureWinsock() {
    static Winsock winsock;
    return winsock.ok;
}

void NoteNonBlocking(SOCKET s, bool on) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (on) {
        NonBlocking().insert(s);
    } else {
        NonBlocking().erase(s);
    }
}

bool IsNonBlocking(SOCKET s) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return NonBlocking().count(s) != 0;
}

// Windows reuses socket values, so an entry left behind would make a later socket look
// non-blocking.
void ForgetSocket(SOCKET s) {
    NoteNonBlocking(s, false);
}

}  // namespace platform
