#pragma once
// The C++ runtime linked into each library allocates its emergency exception
// pool when the library is loaded and never frees it, so every load and
// unload of a library would keep it. Each library's DllMain gives it back as
// the last statement of a detach caused by FreeLibrary (never at process
// exit), and nothing else calls this: nothing of the library may throw after
// it.

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace core {

inline void ReleaseRuntimePools() noexcept { __gnu_cxx::__freeres(); }

}  // namespace core
