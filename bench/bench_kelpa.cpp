// The data packager under Wine (build the windows64 preset first):
//  - ListFiles of a 100,000-entry archive through IKelpa against reading the
//    same file in 64 KiB blocks (target 3x);
//  - AddFiles of a tree of 20,000 files of 1 KB through IKelpa against a
//    plain packer in this program that walks the tree with FindFirstFile,
//    reads each file, deflates it whole with zlib (one stream per file,
//    reset between files) and appends the entry to one file with one
//    write; both archives must be the same bytes (target 1.3x). Where
//    VM_KELPA_TREE names a folder (a Windows path) the tree is made there
//    and left for other packers to time;
//  - AddFiles and RestoreFiles of a generated 200 MB tree through
//    kelpa_tool.exe (VelmoraCOM.dll in a process of its own) against
//    ilds_tool.exe pack and unpack of the same tree, both started the same
//    way (target 1.05x); a restore overwrites the same folder each round.
// Each pair alternates round by round; medians. Arguments "list", "small"
// or "large" run only that part.
#include <windows.h>

#include <oleauto.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "VelmoraCOM.h"
#include "bench/bench_files.h"
#include "bench/harness.h"

namespace {

std::wstring Windows(const char* path) {
  std::wstring text = L"Z:";
  for (const char* c = path; *c != 0; ++c)
    text += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return text;
}

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  return bench::WriteAndClose(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr), bytes);
}

std::uint64_t ReadInBlocks(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  std::vector<char> block(64 * 1024);
  std::uint64_t total = 0;
  DWORD got = 0;
  while (ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) && got > 0)
    total += got + static_cast<unsigned char>(block[0]);
  CloseHandle(file);
  return total;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Runs a program to its end; its exit status.
DWORD Run(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 99;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(folder + L"\\" + name);
      } else {
        DeleteFileW((folder + L"\\" + name).c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text)
    narrow += static_cast<char>(c);
  return narrow;
}

// The plain packer: the archive header, then for every file in listing
// order (a folder walked where it is listed) one write of its entry: name,
// length and zlib's one-shot stream of the whole file.
class PlainPacker {
 public:
  PlainPacker() { deflateInit(&stream_, Z_DEFAULT_COMPRESSION); }
  ~PlainPacker() { deflateEnd(&stream_); }
  PlainPacker(const PlainPacker&) = delete;
  PlainPacker& operator=(const PlainPacker&) = delete;

  bool Pack(const std::wstring& archive, const std::wstring& tree) {
    out_ = CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out_ == INVALID_HANDLE_VALUE) return false;
    ok_ = Append("ILDS\x05\0\0\0\x01\x02\0\0\0", 13);
    Walk(tree + L"\\", "");
    return CloseHandle(out_) && ok_;
  }

 private:
  bool Append(const char* data, std::size_t size) {
    DWORD written = 0;
    return WriteFile(out_, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  }

  void Walk(const std::wstring& folder, const std::string& relative) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        Walk(folder + name + L"\\", relative + Narrow(name) + "\\");
      } else {
        ok_ = PackFile(folder + name, relative + Narrow(name)) && ok_;
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }

  bool PackFile(const std::wstring& path, const std::string& name) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(file, nullptr);
    raw_.resize(size);
    DWORD got = 0;
    const bool read = ReadFile(file, raw_.data(), size, &got, nullptr) && got == size;
    CloseHandle(file);
    if (!read) return false;
    // One zlib stream per file at the default level, its state reset
    // rather than set up anew for each: the same bytes as compress2.
    const std::size_t head = 1 + name.size() + 4;
    entry_.resize(head + deflateBound(&stream_, size));
    stream_.next_in = reinterpret_cast<Bytef*>(raw_.data());
    stream_.avail_in = size;
    stream_.next_out = reinterpret_cast<Bytef*>(entry_.data() + head);
    stream_.avail_out = static_cast<uInt>(entry_.size() - head);
    const bool packedWhole = deflate(&stream_, Z_FINISH) == Z_STREAM_END;
    const std::size_t packed = stream_.total_out;
    if (deflateReset(&stream_) != Z_OK || !packedWhole) return false;
    entry_[0] = static_cast<char>(name.size());
    std::memcpy(entry_.data() + 1, name.data(), name.size());
    for (int i = 0; i < 4; ++i)
      entry_[1 + name.size() + i] = static_cast<char>(packed >> (8 * i));
    return Append(entry_.data(), head + packed);
  }

  z_stream stream_{};
  HANDLE out_ = INVALID_HANDLE_VALUE;
  bool ok_ = true;
  std::vector<char> raw_, entry_;
};

std::string ReadWhole(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD got = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

IKelpa* LoadKelpa(const std::wstring& dll) {
  HMODULE module = LoadLibraryW(dll.c_str());
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get =
      module == nullptr
          ? nullptr
          : reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  IKelpa* kelpa = nullptr;
  if (get == nullptr || FAILED(get(CLSID_Kelpa, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
      FAILED(factory->CreateInstance(nullptr, IID_IKelpa, reinterpret_cast<void**>(&kelpa)))) {
    return nullptr;
  }
  factory->Release();
  return kelpa;
}

bool ListPart(IKelpa* kelpa, const std::wstring& work) {
  // 100,000 raw entries of 64 bytes each.
  std::string archive("ILDS\x05\0\0\0\0\x02\0\0\0", 13);
  for (int i = 0; i < 100000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%02d\\f%06d", i % 50, i);
    archive += static_cast<char>(std::strlen(name));
    archive += name;
    archive += std::string("\x40\0\0\0", 4) + std::string(64, static_cast<char>('a' + i % 26));
  }
  const std::wstring listed = work + L"\\list.ilds";
  if (!WriteWhole(listed, archive)) return false;
  BSTR file = SysAllocString(listed.c_str());
  // Short runs on a loaded machine: the fastest of many rounds tells the
  // cost of each, the medians what a caller sees.
  std::vector<long long> lists, reads;
  for (int round = 0; round < 25; ++round) {
    lists.push_back(bench::MedianNanoseconds(1, [&] {
      BSTR text = nullptr;
      kelpa->ListFiles(file, &text);
      const UINT length = SysStringLen(text);
      SysFreeString(text);
      return length;
    }));
    reads.push_back(bench::MedianNanoseconds(1, [&] { return ReadInBlocks(listed); }));
  }
  std::sort(lists.begin(), lists.end());
  std::sort(reads.begin(), reads.end());
  bench::Report("bench_kelpa ListFiles of 100,000 entries against 64 KiB reads, medians (target 3)", lists[12],
                reads[12]);
  bench::Report("bench_kelpa ListFiles of 100,000 entries against 64 KiB reads, fastest (target 3)", lists[0],
                reads[0]);
  SysFreeString(file);
  return true;
}

// 20,000 files of 1 KB in 100 folders: text lines that differ from file to
// file, as configuration and message files do.
bool WriteSmallTree(const std::wstring& tree) {
  std::mt19937 random(11);
  std::string text;
  while (text.size() < (4u << 20))
    text += "account " + std::to_string(random() % 100000) + "=mailbox" + std::to_string(random() % 1000) + ";\r\n";
  CreateDirectoryW(tree.c_str(), nullptr);
  for (int i = 0; i < 20000; ++i) {
    const std::wstring folder = tree + L"\\d" + std::to_wstring(i % 100);
    if (i < 100) CreateDirectoryW(folder.c_str(), nullptr);
    const std::size_t from = static_cast<std::size_t>(random()) % (text.size() - 1024);
    if (!WriteWhole(folder + L"\\f" + std::to_wstring(i) + L".cfg", text.substr(from, 1024))) return false;
  }
  return true;
}

bool SmallPart(IKelpa* kelpa, const std::wstring& work) {
  wchar_t kept[MAX_PATH] = L"";
  const bool keep = GetEnvironmentVariableW(L"VM_KELPA_TREE", kept, MAX_PATH) > 0;
  const std::wstring tree = keep ? std::wstring(kept) : work + L"\\small";
  if (!WriteSmallTree(tree)) return false;
  const std::wstring ours = work + L"\\small-ours.ilds", theirs = work + L"\\small-plain.ilds";
  BSTR archive = SysAllocString(ours.c_str()), folder = SysAllocString(tree.c_str());
  bool ok = true;
  PlainPacker plain;
  const auto [add, pack] = bench::AlternatingMedians(
      7,
      [&] {
        VARIANT_BOOL result = VARIANT_FALSE;
        ok &= SUCCEEDED(kelpa->AddFiles(archive, folder, &result)) && result != VARIANT_FALSE;
        return 1;
      },
      [&] { return ok &= plain.Pack(theirs, tree); }, true);
  SysFreeString(archive);
  SysFreeString(folder);
  const std::string a = ReadWhole(ours), b = ReadWhole(theirs);
  if (!ok || a.empty() || a != b) {
    std::fprintf(stderr, "bench_kelpa: the two packages of the small tree differ (%zu and %zu bytes)\n", a.size(),
                 b.size());
    return false;
  }
  bench::Report("bench_kelpa AddFiles of 20,000 files of 1 KB against a plain zlib packer (target 1.3)", add, pack);
  std::printf("bench_kelpa per file: ours=%lld ns plain=%lld ns, package %zu bytes\n", add / 20000, pack / 20000,
              a.size());
  if (!keep) DeleteTree(tree);
  return true;
}

bool LargePart(const std::wstring& work, const std::wstring& dll) {
  const std::wstring kelpaTool = Windows(KELPA_TOOL_PATH), ildsTool = Windows(ILDS_TOOL_PATH);
  // A 200 MB tree of 400 files: text, random bytes and zeros.
  std::mt19937 random(7);
  std::string text;
  while (text.size() < (1u << 20))
    text += "line " + std::to_string(random() % 100000) + " of the mail server's data\r\n";
  std::string noise(1u << 20, '\0');
  for (char& c : noise)
    c = static_cast<char>(random());
  const std::wstring tree = work + L"\\tree";
  CreateDirectoryW(tree.c_str(), nullptr);
  for (int i = 0; i < 400; ++i) {
    const std::wstring folder = tree + L"\\d" + std::to_wstring(i % 20);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::string bytes;
    while (bytes.size() < 500 * 1024)
      bytes += i % 3 == 0 ? text : i % 3 == 1 ? noise : std::string(1u << 20, '\0');
    bytes.resize(500 * 1024 + static_cast<std::size_t>(i));
    if (!WriteWhole(folder + L"\\f" + std::to_wstring(i) + L".dat", bytes)) return false;
  }
  const std::wstring ours = work + L"\\ours.ilds", theirs = work + L"\\theirs.ilds";
  const std::wstring kelpaRun = Quoted(kelpaTool) + L" " + Quoted(dll), ildsRun = Quoted(ildsTool);
  bool ok = true;
  // The side that runs first changes every round: a run pays for writing
  // back the 200 MB the run before it wrote.
  const auto [add, pack] = bench::AlternatingMedians(
      5, [&] { return ok &= Run(kelpaRun + L" add " + Quoted(ours) + L" " + Quoted(tree)) == 0; },
      [&] { return ok &= Run(ildsRun + L" pack " + Quoted(theirs) + L" " + Quoted(tree)) == 0; }, true);
  bench::Report("bench_kelpa AddFiles of 200 MB against ilds_tool pack (target 1.05)", add, pack);
  const auto [restore, unpack] = bench::AlternatingMedians(
      5, [&] { return ok &= Run(kelpaRun + L" restore " + Quoted(ours) + L" " + Quoted(work + L"\\out")) == 0; },
      [&] { return ok &= Run(ildsRun + L" unpack " + Quoted(theirs) + L" " + Quoted(work + L"\\base")) == 0; }, true);
  bench::Report("bench_kelpa RestoreFiles of 200 MB against ilds_tool unpack (target 1.05)", restore, unpack);
  if (!ok) std::fprintf(stderr, "bench_kelpa: a pack or restore failed\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring work = std::wstring(temp) + L"bench_kelpa-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(work.c_str(), nullptr);
  const std::wstring dll = Windows(VELMORA_DLL_PATH);
  IKelpa* kelpa = LoadKelpa(dll);
  if (kelpa == nullptr) {
    std::fprintf(stderr, "bench_kelpa: cannot load %ls\n", dll.c_str());
    return 1;
  }
  bool ok = true;
  if (only.empty() || only == "list") ok = ListPart(kelpa, work) && ok;
  if (only.empty() || only == "small") ok = SmallPart(kelpa, work) && ok;
  kelpa->Release();
  if (only.empty() || only == "large") ok = LargePart(work, dll) && ok;
  DeleteTree(work);
  return ok ? 0 : 1;
}
