// The user's default web browser (the platform layer finds it and starts it: common/process.h);
// which addresses may be handed to it is gateway/shellcore's isopenableurl.
#pragma once

#include <string>

// The program to start (a path in the system's encoding), or an empty text when none is found.
std::string findbrowser();

// Starts program (a path, as findbrowser gives it) with url as its only argument, detached:
// no zombie, no descriptor beyond the standard three, default signal dispositions. Returns
// false when the program is empty, the address is not openable or the start failed;
// callers do not report it.
bool openinbrowser(const std::string &program, const std::u16string &url);
