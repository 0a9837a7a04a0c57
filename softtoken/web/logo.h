// The picture the token's web pages show.
#pragma once

#include <string_view>

// The bytes of logo.png.
std::string_view logopng();
