// The token's web pages, Russian, in Windows-1251.
#pragma once

#include "softtoken/store/bsrecord.h"

#include <string>
#include <string_view>
#include <vector>

// The start page: the login form, posting to /lumekolocal/<sid0>/. message: an error
// line shown above the form (Windows-1251), or empty.
std::string loginpage(std::string_view sid0, std::string_view message);

// The business systems to choose from, each a form posting to /lumekolocal/<sid2>/.
// chosen: 1-based number of the current one, 0 for none.
std::string systemspage(std::string_view sid2, const std::vector<bsrecord> &systems, size_t chosen,
                        std::string_view message);

// After a choice: which system now serves, and the way to it.
std::string chosenpage(std::string_view sid2, const bsrecord &system);

// A short page for refusals (unknown address, expired session, bad request).
std::string errorpage(std::string_view title, std::string_view text);
