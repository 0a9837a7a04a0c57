// A scripted PC/SC stack for the device tests: contexts that can be refused, readers that
// accept or refuse, transmits that answer from a queue, and a record of every command,
// handle and context in the order the device used them.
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
    // When set, the reader list's bytes exactly as delivered (terminators or not), in place
    // of the list made from readers.
    std::string rawlist;
    std::vector<std::string> refusing; // readers whose connect fails
    bool reconnectfails = false;       // every connect after the first one fails
    std::deque<long> connectresults;   // results of connects after the first, then success
    std::deque<long> establishresults; // results of establishes after the first, then success
    std::deque<fakereply> replies;     // one per transmit; empty queue: transport error

    // What the device did.
    std::vector<std::vector<uint8_t>> commands;
    std::vector<long> transmithandles;
    std::vector<std::string> connected; // reader names in connect order
    std::vector<long> disconnected;
    int openhandles = 0;
    long nexthandle = 100;
    long nextcontext = 7;
    int opencontexts = 0;
    int establishes = 0;
    bool contextreleased = false;
    // "establish C", "release C", "connect H@C", "disconnect H", "transmit H", in order.
    std::vector<std::string> log;
};

// The one scripted stack; reset it at the start of each test.
extern fakepcsc fake;

// A reply of the given data followed by the status bytes 0x90 and result.
fakereply okreply(std::vector<uint8_t> data, uint8_t result);
