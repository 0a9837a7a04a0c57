// Faults a test can order through the control socket, applied to the commands that follow.
#pragma once

#include <cstdint>

enum class faultkind : uint8_t {
    none,
    result, // answer with this result byte and no data
    cut,    // answer with a reply cut to one byte (no status word)
    drop,   // answer nothing: the link closes and the card comes back at once
};

struct faultaction {
    faultkind kind = faultkind::none;
    uint8_t result = 0;
};

// One pending fault: for instruction ins (or any, when anyins), the next count commands
// (count 0 = until cleared).
class faultplan {
public:
    void set(faultkind kind, bool anyins, uint8_t ins, uint8_t result, unsigned count);
    void clear() { armed = false; }
    // The fault for a command with this instruction, counting it down; none when unarmed.
    faultaction take(uint8_t ins);

private:
    bool armed = false;
    bool any = false;
    uint8_t target = 0;
    faultaction action;
    unsigned remaining = 0; // 0 = no limit
};
