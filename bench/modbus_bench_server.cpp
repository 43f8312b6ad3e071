// A libmodbus TCP server on 127.0.0.1 for the throughput benchmarks: holding register i = i,
// any number of clients. It reads whatever a client sent, splits it into requests by their
// MBAP length fields and lets libmodbus answer each one, so that requests sent back to back
// cost one read between them rather than two selects and two reads each. Both clients of the
// benchmark meet the same server. Prints "ready" once it listens; runs until terminated.
#include <modbus/modbus.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fieldbus/modbus_wire.h"
#include "platform/socket.h"
#include "platform/wait.h"

namespace {

struct Client {
    int fd;  // libmodbus's descriptor
    platform::Socket sock;
    std::vector<uint8_t> input;
};

// Answers every complete request in the client's input; false when the client must go.
bool serve(modbus_t* ctx, modbus_mapping_t* map, Client& client) {
    uint8_t buffer[4096];
    int err = 0;
    long n = platform::SocketRecv(client.sock, buffer, sizeof buffer, &err);
    if (n <= 0)
        return n < 0 &&
               platform::ClassifySocketError(err) == platform::SocketErrorKind::kWouldBlock;
    client.input.insert(client.input.end(), buffer, buffer + n);
    size_t pos = 0;
    modbus_set_socket(ctx, client.fd);
    while (client.input.size() - pos >= 7) {
        size_t frame = 6 + fieldbus::Get16(client.input.data() + pos + 4);
        if (frame > MODBUS_TCP_MAX_ADU_LENGTH) return false;
        if (client.input.size() - pos < frame) break;
        modbus_reply(ctx, client.input.data() + pos, static_cast<int>(frame), map);
        pos += frame;
    }
    client.input.erase(client.input.begin(), client.input.begin() + static_cast<long>(pos));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: modbus_bench_server PORT\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 10000, 0);
    if (!ctx || !map) return 1;
    for (int i = 0; i < 10000; ++i)
        map->tab_registers[i] = static_cast<uint16_t>(i);
    int listener = modbus_tcp_listen(ctx, 8);
    if (listener < 0) {
        std::fprintf(stderr, "cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Client> clients;
    for (;;) {
        std::vector<platform::WaitItem> items(clients.size() + 1);
        items[0] = platform::WaitItem::OnSocket(platform::SocketFromDescriptor(listener), true);
        for (size_t i = 0; i < clients.size(); ++i)
            items[i + 1] = platform::WaitItem::OnSocket(clients[i].sock, true);
        if (platform::WaitAny(items.data(), static_cast<int>(items.size()), -1) < 0) break;
        for (size_t i = items.size() - 1; i >= 1; --i) {
            if (!items[i].readable) continue;
            if (!serve(ctx, map, clients[i - 1])) {
                platform::SocketClose(clients[i - 1].sock);
                clients.erase(clients.begin() + static_cast<long>(i - 1));
            }
        }
        if (items[0].readable) {
            int s = listener;
            int fd = modbus_tcp_accept(ctx, &s);
            if (fd >= 0) {
                const platform::Socket sock = platform::SocketFromDescriptor(fd);
                platform::SetNoDelay(sock, true);
                clients.push_back({fd, sock, {}});
            }
        }
    }
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}
