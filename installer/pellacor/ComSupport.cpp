/*
 * Provides COM helpers: an exception whose text joins a message, the result code in hex and the
 * system's text; an apartment guard that undoes only an initialization it made itself; and an
 * object created in-process or out of process.
 */
#include "installer/pellacor/ComSupport.h"

#include <cstdio>

#include "core/platform/SystemText.h"

namespace pellacor {
namespace {

constexpr std::size_t MaxMessage = 255;

// The system's text for the result in the user's language, at most
// MaxMessage characters.
std::string SystemText(HRESULT hr) {
  return core::SystemErrorText(static_cast<DWORD>(hr), LANG_USER_DEFAULT).substr(0, MaxMessage);
}

}  // namespace

ComException::ComException(const char* message, HRESULT hr) {
  char code[16];
  // Hex without a prefix. For example, 0x80004005 gives "80004005"; eight digits plus the zero fit
  // in 16 bytes.
  std::snprintf(code, sizeof code, "%lX", static_cast<unsigned long>(hr));
  text_ = std::string(message).substr(0, MaxMessage) + "\n" + code + " - " + SystemText(hr);
}

ComApartment::ComApartment() {
  const HRESULT hr = CoInitialize(nullptr);
  // COM is already running in another mode here, so nothing is paired and the destructor must not
  // uninitialize.
  if (hr == RPC_E_CHANGED_MODE) return;  // the host's multithreaded apartment
  if (FAILED(hr)) throw ComException("Could not initialize COM", hr);
  // S_FALSE, meaning already initialized in the same mode, also lands here and still needs its
  // CoUninitialize.
  paired_ = true;
}

ComApartment::~ComApartment() {
  if (paired_) CoUninitialize();
}

SmartComObject::SmartComObject(const CLSID& clsid) {
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(object_.put()));
  if (FAILED(hr) || !object_) throw ComException("CSmartComObject could not create COM Instance.", hr);
}

}  // namespace pellacor
