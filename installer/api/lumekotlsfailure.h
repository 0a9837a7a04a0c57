// The installer API's one kind of failure: a standard run-time error whose only content is
// its message, Windows-1251 bytes that begin with the class and operation that raised it.
#pragma once

#include <stdexcept>
#include <string>

class LumekoTlsFailure : public std::runtime_error {
public:
    explicit LumekoTlsFailure(const std::string &message) : std::runtime_error(message) {}
};
