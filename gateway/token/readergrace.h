// Which absences of a reader or card are removals. A card that leaves and is back within a
// couple of seconds while its reader stays (a dropped link, a driver reset) is a glitch, and
// a restart of pcscd takes every reader away for a moment; neither is the token leaving.
// An absence becomes a removal only when its grace has passed without the reader showing a
// card again; after a lost service, when no token reader shows a card within a longer grace.
// Plain logic on times in milliseconds, so it is tested without PC/SC or threads.
#pragma once

#include <cstdint>
#include <string_view>

class readergrace {
public:
    readergrace(int64_t glitchms, int64_t restartms) : glitch(glitchms), restart(restartms) {}

    // The card of a reader that had one left, or a listed reader left the list, at now.
    void absent(std::string_view reader, int64_t now);
    // The PC/SC service went away at now: what was pending is replaced by one wait for any
    // token reader to show a card.
    void servicelost(int64_t now);
    // A reader as a status wait or listing shows it: with a card, it settles its own absence
    // and, when it is a token reader, a lost service.
    void seen(std::string_view reader, bool card);

    // true when an absence has outlived its grace: one removal event for all that are due
    // (they are then forgotten).
    bool due(int64_t now);
    // Milliseconds from now until the next absence falls due; -1 when none is pending.
    int64_t untilnext(int64_t now) const;

private:
    static constexpr int SLOTS = 17; // pcsc-lite's 16 readers and one spare
    static constexpr int NAMEBYTES = 256;
    struct pending {
        char name[NAMEBYTES];
        int64_t deadline;
        bool used;
    };

    int64_t glitch;
    int64_t restart;
    pending readers[SLOTS] = {};
    int64_t restartdeadline = 0;
    bool restarting = false;
    bool overflow = false; // an absence found no slot: it is due at once
};
