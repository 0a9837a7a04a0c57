// What files.h offers the same way on every system, over the back end's own calls.
#include "common/files.h"

namespace files {

std::string absolutepath(const std::string &path)
{
    std::string directory, why;
    if (path.empty() || isabsolute(path))
        return path;
    return currentdirectory(directory, why) ? joinpath(directory, path) : std::string();
}

} // namespace files
