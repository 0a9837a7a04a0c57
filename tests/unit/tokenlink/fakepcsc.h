// A scripted PC/SC stack for the device tests: readers that accept or refuse, transmits
// that answer from a queue, and a record of every command and handle.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct fakereply {
    long rc;                    // PC/SC result of the transmit
    std::vector<uint8_t> bytes; // what the card returns, status bytes included
};

struct fakepcsc {
    bool contextfails = false;
    std::vector<std::string> readers;
    std::vector<std::string> refusing; // readers whose connect fails
    bool reconnectfails = false;       // every connect after the first one fails
    std::deque<fakereply> replies;     // one per transmit; empty queue: transport error

    // What the device did.
    std::vector<std::vector<uint8_t>> commands;
    std::vector<long> transmithandles;
    std::vector<std::string> connected; // reader names in connect order
    std::vector<long> disconnected;
    int openhandles = 0;
    long nexthandle = 100;
    bool contextreleased = false;
};

// The one scripted stack; reset it at the start of each test.
extern fakepcsc fake;

// A reply of the given data followed by the status bytes 0x90 and result.
fakereply okreply(std::vector<uint8_t> data, uint8_t result);
