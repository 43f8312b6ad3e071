// A libmodbus TCP server on 127.0.0.1 for the throughput benchmarks: holding register i = i,
// any number of clients, each request answered as soon as it is read. Prints "ready" once it
// listens; runs until terminated.
#include <modbus/modbus.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/poll.h"
#include "platform/socket.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: modbus_bench_server PORT\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 10000, 0);
    if (!ctx || !map) return 1;
    for (int i = 0; i < 10000; ++i) map->tab_registers[i] = static_cast<uint16_t>(i);
    int listener = modbus_tcp_listen(ctx, 8);
    if (listener < 0) {
        std::fprintf(stderr, "cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<int> clients;
    std::vector<uint8_t> query(MODBUS_TCP_MAX_ADU_LENGTH);
    for (;;) {
        std::vector<platform::PollItem> items(clients.size() + 1);
        items[0].fd = listener;
        items[0].wantRead = true;
        for (size_t i = 0; i < clients.size(); ++i) {
            items[i + 1].fd = clients[i];
            items[i + 1].wantRead = true;
        }
        if (platform::Poll(items.data(), static_cast<int>(items.size()), -1) < 0) break;
        for (size_t i = 1; i < items.size(); ++i) {
            if (!items[i].readable) continue;
            int fd = items[i].fd;
            modbus_set_socket(ctx, fd);
            int rc = modbus_receive(ctx, query.data());
            if (rc > 0) {
                modbus_reply(ctx, query.data(), rc, map);
            } else if (rc < 0) {
                platform::SocketClose(fd);
                std::erase(clients, fd);
            }
        }
        if (items[0].readable) {
            int s = listener;
            int client = modbus_tcp_accept(ctx, &s);
            if (client >= 0) {
                platform::SetNoDelay(client, true);
                clients.push_back(client);
            }
        }
    }
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}
