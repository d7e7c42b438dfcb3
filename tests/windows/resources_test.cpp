// The program's resources, read from the built .exe as a data file: the icon group, the
// version information and the application manifest.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::wstring program_path() {
  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own, length);
  path.resize(path.find_last_of(L'\\') + 1);
  return path + L"..\\..\\src\\proctoring_qorvel.exe";  // tests/windows -> src
}

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(program_path().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override { FreeLibrary(module_); }

  std::string resource(LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) {
      return {};
    }
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return {data, SizeofResource(module_, found)};
  }

  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconGroupHasSixImagesOf32BitsInOrder) {
  const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), 6U);
  const auto count = static_cast<std::size_t>(static_cast<unsigned char>(group[4]));
  ASSERT_EQ(count, 6U);
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
  const int sizes[] = {32, 16, 24, 48, 64, 256};
  for (std::size_t i = 0; i < count; ++i) {
    IconGroupEntry entry{};
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]) << i;
    EXPECT_EQ(entry.bits, 32) << i;
    EXPECT_FALSE(resource(RT_ICON, MAKEINTRESOURCEW(entry.id)).empty()) << i;
  }
}

std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  if (VerQueryValueW(info.data(), key.c_str(), &value, &length) == FALSE || length == 0) {
    return {};
  }
  return {static_cast<const wchar_t*>(value), length - 1};
}

TEST_F(ProgramResources, VersionInformationNamesTheProductAndItsMaker) {
  const std::wstring path = program_path();
  std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), nullptr));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001U);  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000U);  // .0.0
  EXPECT_EQ(version_string(info, L"ProductName"), L"proctoring_qorvel");
  EXPECT_EQ(version_string(info, L"FileDescription"), L"proctoring_qorvel");
  EXPECT_EQ(version_string(info, L"ProductVersion"), L"0.1.0");
  EXPECT_EQ(version_string(info, L"FileVersion"), L"0.1.0");
  EXPECT_FALSE(version_string(info, L"CompanyName").empty());
}

TEST_F(ProgramResources, ManifestAsksForCommonControlsPerMonitorDpiAndUtf8) {
  const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
            std::string::npos);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos);
}

TEST_F(ProgramResources, ProgramIsOfTheGraphicalSubsystem) {
  // The data file's image: the handle with its two tag bits cleared.
  const auto* tagged = reinterpret_cast<const BYTE*>(module_);
  const auto* base = tagged - (reinterpret_cast<std::uintptr_t>(module_) & std::uintptr_t{3});
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
