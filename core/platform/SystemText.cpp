#include "core/platform/SystemText.h"

#include "core/platform/UniqueResource.h"

namespace core {

namespace {

void FreeLocal(char* buffer) noexcept { ::LocalFree(buffer); }
using LocalText = UniqueResource<char*, &FreeLocal>;

}  // namespace

std::string SystemErrorText(DWORD code, DWORD language) {
  // The system sizes the buffer: no text is cut at a guessed length.
  LocalText text;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, language, reinterpret_cast<LPSTR>(text.put()), 0, nullptr);
  if (length == 0 || !text) return {};
  return std::string(text.get(), length);
}

}  // namespace core
