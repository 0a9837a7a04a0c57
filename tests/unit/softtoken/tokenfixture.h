// A provisioned token for the tests: made once per run (small keys), copied for each test.
#pragma once

#include "softtoken/store/provision.h"
#include "softtoken/store/tokenstate.h"
#include "softtoken/web/webservice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class tokenfixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Feeds a POST with this body to the web service in pieces cut at pseudo-random points;
    // every piece before the last must ask for more. Returns the reply text; result gets
    // the last result byte.
    std::string post(const std::string &sid, const std::string &body, uint8_t *result = nullptr);
    std::string get(const std::string &path, uint8_t *result = nullptr);
    // The value of name="value" in a reply, or "<none>".
    static std::string field(const std::string &reply, const std::string &name);
    std::string login(int account, const std::string &pin);
    // Runs a shell command in the test's directory; true on exit status 0.
    bool shell(const std::string &cmd);

    std::string dir;        // this test's token state
    std::string work;       // scratch directory beside it
    provisionresult made;
    tokendevicestate state;
    std::unique_ptr<webservice> web;
    unsigned seed = 1;

private:
    std::string feed(const std::string &request, uint8_t *result);
};
