// Reads the test fixtures that sit beside these tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string fixture(const std::string &name)
{
    std::ifstream in(std::string(INSTALLER_FIXTURES) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
