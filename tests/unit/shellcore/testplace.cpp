#include "testplace.h"

#include <chrono>
#include <random>
#include <system_error>

std::string makescratchfolder(const char *prefix)
{
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    std::mt19937_64 numbers(static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                            std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path folder = base / (std::string(prefix) + std::to_string(numbers() % 1000000000));
        // create_directory is false for a folder that was there already: another name then.
        if (std::filesystem::create_directory(folder, error) && !error)
            return folder.string();
    }
    return {};
}
