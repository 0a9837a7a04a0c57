// How the installer takes a bundle file: raw bytes, no character-set conversion.
#pragma once

#include <cstddef>
#include <string>

inline constexpr size_t BUNDLE_FILE_MAX = 8192;

// Reads at most BUNDLE_FILE_MAX bytes of the file at path (opened by its bytes, as given)
// and keeps them up to the first zero byte. Returns false when it is no regular file or
// cannot be opened or read; content is then empty.
bool readfilecontent(const std::string &path, std::string &content);
