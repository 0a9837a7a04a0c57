// The certificate decoder on arbitrary text: bundle files and token objects are outside input.
#include "installer/app/bundle/certdecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the capacity, so the too-small paths are reached as well.
    size_t capacity = size > 0 ? static_cast<size_t>(data[0]) * 32 : 8192;
    std::vector<uint8_t> out(capacity + 1, 0xA5);
    size_t count = capacity;
    bool ok = decodecertificate(reinterpret_cast<const char *>(data), size, out.data(), count);
    if (ok && count > capacity)
        __builtin_trap();
    if (out[capacity] != 0xA5)
        __builtin_trap();
    return 0;
}
