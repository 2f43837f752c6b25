#pragma once
// The system's own text for an error code, the one look-up every library
// uses; each caller trims or cuts it as its message needs.
#include <windows.h>

#include <string>

namespace core {

// What FormatMessageA gives for code from the system's message table
// (inserts ignored) in language, as the system wrote it, its line end
// included; empty when the system has no text for the code.
std::string SystemErrorText(DWORD code, DWORD language = LANG_USER_DEFAULT);

}  // namespace core
