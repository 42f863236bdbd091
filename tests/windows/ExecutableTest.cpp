// The built dorvik-selto.exe as Windows reads it before running it: its manifest (and the
// activation context the system makes of it), its version resource, its icon group and, from
// the file's own bytes, its PE headers and the DLLs it imports. Also the environment as the
// program reads it: the uploader override in UTF-8 whatever the ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "windows/Win32Support.h"

namespace {

std::wstring program() {
    return wide(besideTests("dorvik-selto.exe"));
}

// The executable loaded for its resources only: nothing of it runs.
class ExecutableResources : public ::testing::Test {
protected:
    void SetUp() override {
        module = ::LoadLibraryExW(program().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << ::GetLastError();
    }
    void TearDown() override {
        if (module) {
            ::FreeLibrary(module);
        }
    }

    std::string resource(const wchar_t* name, const wchar_t* type) const {
        HRSRC found = ::FindResourceW(module, name, type);
        HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
        const auto* bytes = static_cast<const char*>(loaded ? ::LockResource(loaded) : nullptr);
        return bytes ? std::string(bytes, ::SizeofResource(module, found)) : std::string();
    }

    HMODULE module = nullptr;
};

// Every (name, language) the type holds, names as numbers; a named one counts as -1.
std::vector<std::pair<int, WORD>> resourcesOfType(HMODULE module, const wchar_t* type) {
    struct Search {
        const wchar_t* type;
        std::vector<std::pair<int, WORD>> found;
    } search{type, {}};
    ::EnumResourceNamesW(
        module, type,
        [](HMODULE m, LPCWSTR t, LPWSTR name, LONG_PTR data) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            const int id =
                IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : -1;
            struct Name {
                Search* search;
                int id;
            } current{s, id};
            ::EnumResourceLanguagesW(
                m, t, name,
                [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR n) CALLBACK -> BOOL {
                    auto* c = reinterpret_cast<Name*>(n);
                    c->search->found.emplace_back(c->id, language);
                    return TRUE;
                },
                reinterpret_cast<LONG_PTR>(&current));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&search));
    return search.found;
}

std::string withoutComments(std::string xml) {
    for (std::size_t start = xml.find("<!--"); start != std::string::npos;
         start = xml.find("<!--", start)) {
        const std::size_t end = xml.find("-->", start);
        xml.erase(start, end == std::string::npos ? std::string::npos : end + 3 - start);
    }
    return xml;
}

TEST_F(ExecutableResources, OneManifestAsksForTheInvokersRightsNoScalingAndCommonControlsSix) {
    // Exactly one: a toolchain's default manifest linked as well would be a second.
    const auto manifests = resourcesOfType(module, MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].first, 1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID

    const std::string manifest =
        withoutComments(resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));
    const char* const declared[] = {
        R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
        R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)",  // Windows 7
        R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)",  // Windows 8
        R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)",  // Windows 8.1
        R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",  // Windows 10 and 11
        R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">false</dpiAware>)",
        R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
        R"(processorArchitecture="*" publicKeyToken="6595b64144ccf1df")",
    };
    for (const char* text : declared) {
        EXPECT_NE(manifest.find(text), std::string::npos) << text;
    }

    // The system takes it: an activation context is made of it, and in that context
    // comctl32.dll is redirected to the Common-Controls assembly it names.
    const std::wstring path = program();
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = ::CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << ::GetLastError();
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(::ActivateActCtx(context, &cookie));
    ACTCTX_SECTION_KEYED_DATA redirection{};
    redirection.cbSize = sizeof redirection;
    EXPECT_TRUE(::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                           L"comctl32.dll", &redirection))
        << ::GetLastError();
    ::DeactivateActCtx(0, cookie);
    ::ReleaseActCtx(context);
}

TEST_F(ExecutableResources, TheMainIconHoldsAnImageOfTheSmallIconsSize) {
    // The group as the system reads it: a header of three words, then 14-byte entries.
    const std::string group = resource(L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u);
    std::set<int> sizes;
    const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
    const int count = bytes[4] | bytes[5] << 8;
    ASSERT_EQ(group.size(), 6u + 14u * static_cast<unsigned>(count));
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + 6 + 14 * i;
        EXPECT_EQ(entry[0], entry[1]) << "square";
        sizes.insert(entry[0] == 0 ? 256 : entry[0]);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64}));

    // The image the system picks for 16 x 16 is one of that size, not a larger one squeezed.
    const int id = ::LookupIconIdFromDirectoryEx(
        reinterpret_cast<PBYTE>(const_cast<char*>(group.data())), TRUE, 16, 16, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    std::string image = resource(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
    HICON icon = ::CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()),
                                            static_cast<DWORD>(image.size()), TRUE, 0x00030000, 0,
                                            0, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 16);
    EXPECT_EQ(colour.bmHeight, 16);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
}

// "1.2.3" as the four numbers of a fixed version, the missing ones 0.
std::vector<unsigned> versionNumbers(const std::string& text) {
    std::vector<unsigned> numbers;
    std::size_t at = 0;
    while (at <= text.size() && numbers.size() < 4) {
        numbers.push_back(static_cast<unsigned>(std::stoul(text.substr(at))));
        const std::size_t dot = text.find('.', at);
        at = dot == std::string::npos ? text.size() + 1 : dot + 1;
    }
    numbers.resize(4, 0);
    return numbers;
}

TEST(Executable, TheVersionResourceCarriesTheProjectsVersionAndNames) {
    const std::wstring path = program();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << ::GetLastError();
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::vector<unsigned> v = versionNumbers(DORVIK_SELTO_VERSION);
    EXPECT_EQ(fixed->dwFileVersionMS, v[0] << 16 | v[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, v[2] << 16 | v[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, v[0] << 16 | v[1]);
    EXPECT_EQ(fixed->dwProductVersionLS, v[2] << 16 | v[3]);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The strings of the language the translation names, as Explorer finds them.
    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, 4u);
    std::wstring table;
    for (const unsigned word : {translation[0], translation[1]}) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            table += L"0123456789abcdef"[(word >> shift) & 0xF];
        }
    }
    struct Field {
        const wchar_t* name;
        std::string value;
    } fields[] = {
        {L"ProductName", "Dorvik Selto Hemogram"},
        {L"FileDescription", "Dorvik Selto hemogram bridge"},
        {L"CompanyName", "Hemogram bridge maintainers"},
        {L"FileVersion", DORVIK_SELTO_VERSION},
        {L"ProductVersion", DORVIK_SELTO_VERSION},
        {L"OriginalFilename", "dorvik-selto.exe"},
        {L"InternalName", "dorvik-selto"},
        {L"LegalCopyright", "Copyright 2026 Hemogram bridge maintainers"},
    };
    for (const Field& field : fields) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + field.name;
        wchar_t* value = nullptr;
        ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value),
                                     &length))
            << narrow(query);
        EXPECT_EQ(narrow(value), field.value) << narrow(field.name);
    }
}

// The executable's headers and imports, read from its bytes as the loader reads them.
class PortableExecutable {
public:
    explicit PortableExecutable(const std::wstring& path) {
        std::ifstream file(path.c_str(), std::ios::binary | std::ios::ate);
        m_bytes.resize(file ? static_cast<std::size_t>(file.tellg()) : 0);
        file.seekg(0);
        file.read(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
    }

    template <typename T>
    T at(std::size_t offset) const {
        T value{};
        if (offset + sizeof value <= m_bytes.size()) {
            std::memcpy(&value, m_bytes.data() + offset, sizeof value);
        }
        return value;
    }
    std::size_t headers() const { return at<std::uint32_t>(0x3C); }  // e_lfanew
    IMAGE_FILE_HEADER fileHeader() const { return at<IMAGE_FILE_HEADER>(headers() + 4); }
    std::size_t optionalHeader() const { return headers() + 4 + sizeof(IMAGE_FILE_HEADER); }

    // The file offset of a relative virtual address, through the section it lies in.
    std::size_t fileOffset(std::uint32_t rva) const {
        const std::size_t sections = optionalHeader() + fileHeader().SizeOfOptionalHeader;
        for (int i = 0; i < fileHeader().NumberOfSections; ++i) {
            const auto section =
                at<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
            const std::uint32_t size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + size) {
                return rva - section.VirtualAddress + section.PointerToRawData;
            }
        }
        return m_bytes.size();
    }

    std::string text(std::size_t offset) const {
        std::string s;
        while (offset < m_bytes.size() && m_bytes[offset] != '\0') {
            s += m_bytes[offset++];
        }
        return s;
    }

    // The DLL names of a directory of import descriptors (20 bytes each, ended by a zero one)
    // or of delay-load descriptors (32 bytes each); the name's RVA is at `nameAt` in each.
    std::vector<std::string> dllNames(const IMAGE_DATA_DIRECTORY& directory,
                                      std::size_t descriptorSize, std::size_t nameAt) const {
        std::vector<std::string> names;
        if (directory.VirtualAddress == 0) {
            return names;
        }
        for (std::size_t d = fileOffset(directory.VirtualAddress); d < m_bytes.size();
             d += descriptorSize) {
            const auto name = at<std::uint32_t>(d + nameAt);
            if (name == 0) {
                break;
            }
            names.push_back(text(fileOffset(name)));
        }
        return names;
    }

    bool empty() const { return m_bytes.empty(); }

private:
    std::vector<char> m_bytes;
};

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

TEST(Executable, ItNeedsOnlyWindowsSevensOwnDllsAndDeclaresVistaForItsMachine) {
    const PortableExecutable exe(program());
    ASSERT_FALSE(exe.empty());
    ASSERT_EQ(exe.at<std::uint16_t>(0), IMAGE_DOS_SIGNATURE);
    ASSERT_EQ(exe.at<std::uint32_t>(exe.headers()), IMAGE_NT_SIGNATURE);

    // The machine and the header's form follow the build: the test is built for the same one.
    const bool wide64 = sizeof(void*) == 8;
    EXPECT_EQ(exe.fileHeader().Machine,
              wide64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    const auto magic = exe.at<std::uint16_t>(exe.optionalHeader());
    ASSERT_EQ(magic, wide64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    // The fields up to the subsystem lie at the same places in both forms, the directories not.
    const auto header = exe.at<IMAGE_OPTIONAL_HEADER32>(exe.optionalHeader());
    const auto header64 = exe.at<IMAGE_OPTIONAL_HEADER64>(exe.optionalHeader());
    const IMAGE_DATA_DIRECTORY imports = wide64
                                             ? header64.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT]
                                             : header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_DATA_DIRECTORY delayed =
        wide64 ? header64.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT]
               : header.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];

    // Vista (6.0) is what the imports need (CancelIoEx, for one), and what the system checks.
    EXPECT_EQ(header.MajorOperatingSystemVersion, 6);
    EXPECT_EQ(header.MinorOperatingSystemVersion, 0);
    EXPECT_EQ(header.MajorSubsystemVersion, 6);
    EXPECT_EQ(header.MinorSubsystemVersion, 0);
    EXPECT_EQ(header.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // Every DLL it loads, at start or delayed, is part of Windows 7 itself: no MinGW or C++
    // runtime beside it, no Universal C runtime that Windows 7 lacks without an update.
    std::vector<std::string> dlls = exe.dllNames(imports, sizeof(IMAGE_IMPORT_DESCRIPTOR), 12);
    const std::vector<std::string> later = exe.dllNames(delayed, 32, 4);
    dlls.insert(dlls.end(), later.begin(), later.end());
    const std::set<std::string> system = {
        "KERNEL32.DLL", "USER32.DLL",  "GDI32.DLL",    "COMCTL32.DLL",
        "ADVAPI32.DLL", "SHELL32.DLL", "OLE32.DLL",    "OLEAUT32.DLL",
        "MSVCRT.DLL",   "MSIMG32.DLL", "COMDLG32.DLL", "WINSPOOL.DRV",
    };
    std::string all;
    std::set<std::string> found;
    for (const std::string& dll : dlls) {
        all += dll + " ";
        found.insert(upper(dll));
    }
    EXPECT_TRUE(found.count("KERNEL32.DLL") && found.count("USER32.DLL")) << all;
    for (const std::string& dll : found) {
        EXPECT_TRUE(system.count(dll)) << dll << " in: " << all;
    }
}

TEST(Win32Environment, AVariableIsReadAsUtf8WhateverTheAnsiCodePage) {
    const std::wstring longValue(5000, L'\x00E7');
    struct Case {
        const wchar_t* set;  // nullptr: removed
        std::string read;
    } cases[] = {
        // C:\Şirket\Yükleyici ığ.exe: letters the ANSI code page of most systems lacks.
        {L"C:\\\x015Eirket\\Y\x00FCkleyici \x0131\x011F.exe",
         "C:\\\xC5\x9Eirket\\Y\xC3\xBCkleyici \xC4\xB1\xC4\x9F.exe"},
        {L"C:\\Brelvo\\client.exe", "C:\\Brelvo\\client.exe"},
        {longValue.c_str(), narrow(longValue)},
        {nullptr, ""},
    };
    const wchar_t* const name = L"DORVIK_SELTO_ENVIRONMENT_TEST";
    for (const Case& c : cases) {
        ::SetEnvironmentVariableW(name, c.set);
        EXPECT_EQ(platform::environmentVariable("DORVIK_SELTO_ENVIRONMENT_TEST"), c.read);
    }
}

}  // namespace
