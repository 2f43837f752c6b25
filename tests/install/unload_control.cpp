// The control of the unload probe: a C++ library linked like the delivered
// ones that gives nothing back at unload, so the C++ runtime's pool stays
// behind at every load.
#include <string>

extern "C" __declspec(dllexport) int ControlLength(const char* text) {
  return static_cast<int>(std::string(text).size());
}
