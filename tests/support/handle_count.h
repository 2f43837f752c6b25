// The handles the process has open, counted by looking up every handle value:
// Wine answers GetProcessHandleCount with success and 0, so a bound on that
// answer never measures anything.
#pragma once

#include <windows.h>

#include <cstdint>

namespace testing_support {

inline unsigned long OpenHandleCount() {
  unsigned long count = 0;
  DWORD flags = 0;
  for (std::uintptr_t value = 4; value < 0x10000; value += 4)
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  return count;
}

}  // namespace testing_support
