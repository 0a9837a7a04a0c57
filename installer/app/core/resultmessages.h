// The token's install verdicts as the user reads them.
#pragma once

#include <string_view>

// The text for result 0..13; every other result gives the general "ошибка".
std::string_view installresultmessage(int result);
