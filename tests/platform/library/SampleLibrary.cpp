// Loaded by the library tests: two entry points with the C calling convention and some state
// that starts afresh on every load.
#include <cstdint>

namespace {
int32_t calls = 0;
}

extern "C" __attribute__((visibility("default"))) int32_t VxCombine(int32_t a, int32_t b) {
    return a * 100 + b;
}

extern "C" __attribute__((visibility("default"))) int32_t VxCalls() {
    return ++calls;
}
