#pragma once
// The C++ runtime linked into each library allocates its emergency exception
// pool when the library is loaded and never frees it, so every load and
// unload of a library would keep it. A library freed by FreeLibrary gives it
// back as the last step of its unload (never at process exit): nothing of the
// library may throw after it.

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace core {

inline void ReleaseRuntimePools() noexcept { __gnu_cxx::__freeres(); }

}  // namespace core
