#include "fieldbus/internal/link_handle.h"

#include <cstdio>

namespace fieldbus {

bool HandleValid(const LinkHandle* h) {
    return h != nullptr && h->magic == kLinkMagic;
}

void SetErrorText(LinkHandle* h, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(h->errorText, sizeof h->errorText, format, args);
    va_end(args);
}

int CallIdle(LinkHandle* h) {
    return h->idle ? h->idle(h->idleArg) : 1;
}

}  // namespace fieldbus
