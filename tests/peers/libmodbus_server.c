/* A libmodbus TCP server as an independent peer for tests and benchmarks.
 * Usage: libmodbus_server PORT
 * Holding register n (1-based) starts as 3000 + n, input register n as 4000 + n, coil n and
 * input n are on when n is a multiple of 3. Serves one client at a time, until killed. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    int port = atoi(argv[1]);
    const int n = 10000;
    modbus_mapping_t* map = modbus_mapping_new(n, n, n, n);
    if (!map) return 1;
    for (int i = 0; i < n; ++i) {
        map->tab_registers[i] = (uint16_t)(3000 + i + 1);
        map->tab_input_registers[i] = (uint16_t)(4000 + i + 1);
        map->tab_bits[i] = map->tab_input_bits[i] = ((i + 1) % 3) == 0;
    }
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    int listener = modbus_tcp_listen(ctx, 4);
    if (listener < 0) {
        perror("listen");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        if (modbus_tcp_accept(ctx, &listener) < 0) continue;
        for (;;) {
            int rc = modbus_receive(ctx, query);
            if (rc > 0) modbus_reply(ctx, query, rc, map);
            else if (rc < 0) break;
        }
        modbus_close(ctx);
    }
}
