// The real network loop on a free loopback port, with scripted channels in the pools and
// blocking loopback clients standing in for the browser.
#pragma once

#include "scriptedchannel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

class loopfixture : public ::testing::Test {
protected:
    scriptedchannel gate0{1}, gate1{1}, gate2{1}, aux{1}, local{0};
    scriptedchannel *gates[3] = {&gate0, &gate1, &gate2};
    int port = 0;

    void SetUp() override;
    void TearDown() override;

public:
    // A connected client socket with a receive timeout, so no test can hang.
    int client(int timeoutms = 5000) const;
};

// Client helpers (blocking sockets).
void sendtext(int fd, const std::string &text);
// Up to n bytes, fewer when the connection ends or the timeout passes.
std::string readn(int fd, std::size_t n);
// Everything until the connection ends; closed tells whether it ended (not a timeout).
std::string readtoend(int fd, bool &closed);
// A reply of the token's web service as the browser receives it: the gateway's refusal of
// framing added before its blank line.
std::string framerefused(const std::string &reply);
// Polls cond every millisecond for up to 5 s.
bool eventually(const std::function<bool()> &cond);
