// The two notices given while no window of the gateway is on screen (the desktop's
// notification, else the tray's balloon): the token went away and the gateway ends, or a
// "/silent" start found no token. Which way they reach the user is the face's.
#pragma once

#include <string>

struct shellnotice {
    std::u16string summary;
    std::u16string body;
};

shellnotice tokenremovednotice();
shellnotice notokenatstartnotice();
