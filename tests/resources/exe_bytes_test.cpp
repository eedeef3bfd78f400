// Reads the built trellum.exe as a Windows loader would - PE headers,
// export table, resource tree, load configuration - and compares what it
// finds with the menu, the About box template and the icon the program is
// meant to carry, byte for byte, and with the names other programs know it
// by; and the load configuration of its 64-bit twin too.
//
//   exe_bytes_test PATH/TO/trellum.exe PATH/TO/TWIN/trellum.exe [gtest options]
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/resource.h"
#include "version.h"

namespace {

std::string exe_path, twin_path;

using Bytes = std::vector<uint8_t>;

// ---- A small reader of PE32 images --------------------------------------

struct Section {
    std::string name;
    uint32_t rva, size, file_offset, file_size;
};

struct ResourceEntry {
    std::string type, name;  // a string name, or "#N" for a number
    uint32_t language = 0, code_page = 0;
    Bytes data;
};

constexpr uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;

class PeImage {
public:
    explicit PeImage(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes_.size() < 0x40 || U16(0) != 0x5A4D)
            throw std::runtime_error("not an MZ executable: " + path);
        const uint32_t pe = U32(0x3C);
        if (U32(pe) != 0x00004550)
            throw std::runtime_error("no PE signature");
        machine_ = U16(pe + 4);
        const uint16_t sections = U16(pe + 6);
        const uint16_t optional_size = U16(pe + 20);
        characteristics_ = U16(pe + 22);
        const uint32_t opt = pe + 24;
        magic_ = U16(opt);
        subsystem_ = U16(opt + 68);
        // PE32+ has 64-bit fields before them.
        const uint32_t directories = opt + (magic_ == kPe32Plus ? 112 : 96);
        export_dir_ = {U32(directories), U32(directories + 4)};
        import_dir_ = {U32(directories + 8), U32(directories + 12)};
        resource_dir_ = {U32(directories + 16), U32(directories + 20)};
        load_config_dir_ = {U32(directories + 80), U32(directories + 84)};
        for (uint32_t s = opt + optional_size, i = 0; i < sections; ++i, s += 40)
            sections_.push_back({SectionName(s), U32(s + 12), std::max(U32(s + 8), U32(s + 16)),
                                 U32(s + 20), U32(s + 16)});
    }

    uint16_t machine() const { return machine_; }
    uint16_t magic() const { return magic_; }
    uint16_t subsystem() const { return subsystem_; }
    uint16_t characteristics() const { return characteristics_; }
    // The load configuration's entry in the data directories: address and size.
    std::pair<uint32_t, uint32_t> load_config_entry() const { return load_config_dir_; }

    // The load configuration structure, as long as its own first field says.
    Bytes LoadConfiguration() const {
        const uint32_t at = Offset(load_config_dir_.first);
        return Bytes(bytes_.begin() + at, bytes_.begin() + at + U32(at));
    }

    // The bytes of the section so named, as the file holds them.
    Bytes SectionData(const std::string& name) const {
        for (const Section& s : sections_)
            if (s.name == name)
                return Bytes(bytes_.begin() + s.file_offset,
                             bytes_.begin() + s.file_offset + s.file_size);
        throw std::runtime_error("no section " + name);
    }

    std::vector<std::string> ExportNames() const {
        std::vector<std::string> names;
        if (export_dir_.first == 0)
            return names;
        const uint32_t dir = Offset(export_dir_.first);
        const uint32_t count = U32(dir + 24);
        const uint32_t table = Offset(U32(dir + 32));
        for (uint32_t i = 0; i < count; ++i)
            names.push_back(CString(Offset(U32(table + 4 * i))));
        return names;
    }

    std::vector<std::string> ImportedDlls() const {
        std::vector<std::string> dlls;
        for (uint32_t d = Offset(import_dir_.first); U32(d + 12) != 0; d += 20)
            dlls.push_back(CString(Offset(U32(d + 12))));
        return dlls;
    }

    // The functions imported by name from `dll` (compared case-blind).
    std::vector<std::string> ImportedFunctions(const std::string& dll) const {
        std::vector<std::string> names;
        for (uint32_t d = Offset(import_dir_.first); U32(d + 12) != 0; d += 20) {
            if (strcasecmp(CString(Offset(U32(d + 12))).c_str(), dll.c_str()) != 0)
                continue;
            // The lookup table, or the address table where there is none.
            const uint32_t table = U32(d) != 0 ? U32(d) : U32(d + 16);
            for (uint32_t t = Offset(table); U32(t) != 0; t += 4)
                if (!(U32(t) & 0x80000000u))                       // not by ordinal
                    names.push_back(CString(Offset(U32(t)) + 2));  // after the hint
        }
        return names;
    }

    std::vector<ResourceEntry> Resources() const {
        std::vector<ResourceEntry> entries;
        const uint32_t root = Offset(resource_dir_.first);
        for (const auto& [type, type_dir] : Directory(root, root))
            for (const auto& [name, name_dir] : Directory(root, type_dir))
                for (const auto& [language, data_entry] : Directory(root, name_dir)) {
                    ResourceEntry e;
                    e.type = type;
                    e.name = name;
                    e.language = static_cast<uint32_t>(std::stoul(language.substr(1)));
                    const uint32_t rva = U32(data_entry), size = U32(data_entry + 4);
                    e.code_page = U32(data_entry + 8);
                    e.data.assign(bytes_.begin() + Offset(rva),
                                  bytes_.begin() + Offset(rva) + size);
                    entries.push_back(e);
                }
        return entries;
    }

private:
    uint16_t U16(uint32_t at) const {
        return static_cast<uint16_t>(bytes_.at(at) | bytes_.at(at + 1) << 8);
    }
    uint32_t U32(uint32_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }

    uint32_t Offset(uint32_t rva) const {
        for (const Section& s : sections_)
            if (rva >= s.rva && rva < s.rva + s.size)
                return rva - s.rva + s.file_offset;
        throw std::runtime_error("address outside every section");
    }

    // A section header's name: up to 8 bytes, padded with zeros.
    std::string SectionName(uint32_t header) const {
        std::string name;
        for (uint32_t at = header; at < header + 8 && bytes_.at(at); ++at)
            name += static_cast<char>(bytes_[at]);
        return name;
    }

    std::string CString(uint32_t at) const {
        std::string s;
        while (bytes_.at(at))
            s += static_cast<char>(bytes_[at++]);
        return s;
    }

    // Entries of one resource directory: (name or "#id", offset of what it
    // points to: a subdirectory or a data entry).
    std::vector<std::pair<std::string, uint32_t>> Directory(uint32_t root, uint32_t dir) const {
        std::vector<std::pair<std::string, uint32_t>> out;
        const unsigned count = U16(dir + 12) + U16(dir + 14);
        for (unsigned i = 0; i < count; ++i) {
            const uint32_t entry = dir + 16 + 8 * i;
            const uint32_t name = U32(entry), target = U32(entry + 4);
            std::string key;
            if (name & 0x80000000u) {
                const uint32_t at = root + (name & 0x7FFFFFFFu);
                for (unsigned c = 0; c < U16(at); ++c)
                    key += static_cast<char>(U16(at + 2 + 2 * c));
            } else {
                key = "#" + std::to_string(name);
            }
            out.emplace_back(key, root + (target & 0x7FFFFFFFu));
        }
        return out;
    }

    Bytes bytes_;
    uint16_t machine_ = 0, magic_ = 0, subsystem_ = 0, characteristics_ = 0;
    std::pair<uint32_t, uint32_t> export_dir_, import_dir_, resource_dir_, load_config_dir_;
    std::vector<Section> sections_;
};

// ---- Writing the expected bytes -----------------------------------------

// A stretch of the expected bytes: a number, or a zero-terminated UTF-16
// text, under the name a failure gives it ("item 2's text").
struct Field {
    size_t begin, end;
    std::string name;
    bool text;
};

// Writes the bytes a resource is meant to hold, field by field, and keeps
// where each field lies.
class Writer {
public:
    Writer& U8(uint8_t v, const std::string& field) { return Put(field, false, {v}); }
    Writer& U16(uint16_t v, const std::string& field) {
        return Put(field, false, {Byte(v, 0), Byte(v, 1)});
    }
    Writer& U32(uint32_t v, const std::string& field) {
        return Put(field, false, {Byte(v, 0), Byte(v, 1), Byte(v, 2), Byte(v, 3)});
    }
    Writer& Text(const std::string& ascii, const std::string& field) {  // zero-terminated UTF-16
        Bytes units;
        for (char c : ascii)
            units.insert(units.end(), {static_cast<uint8_t>(c), 0});
        units.insert(units.end(), {0, 0});
        return Put(field, true, units);
    }
    Writer& Ordinal(uint16_t v, const std::string& field) {
        return U16(0xFFFF, field + "'s mark of an ordinal").U16(v, field);
    }
    Writer& AlignTo4(const std::string& field) {
        return out_.size() % 4 ? Put(field, false, Bytes(4 - out_.size() % 4, 0)) : *this;
    }
    const Bytes& bytes() const { return out_; }

    // The field that holds byte `at`.
    const Field& FieldAt(size_t at) const {
        return *std::find_if(fields_.begin(), fields_.end(),
                             [at](const Field& f) { return at >= f.begin && at < f.end; });
    }

private:
    static uint8_t Byte(uint32_t v, int which) { return static_cast<uint8_t>(v >> 8 * which); }

    Writer& Put(const std::string& field, bool text, const Bytes& bytes) {
        fields_.push_back({out_.size(), out_.size() + bytes.size(), field, text});
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    Bytes out_;
    std::vector<Field> fields_;
};

// ---- Reading what was found ---------------------------------------------

uint32_t U32At(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A code point in UTF-8.
std::string Utf8(uint32_t c) {
    if (c < 0x80)
        return std::string(1, static_cast<char>(c));
    const int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;  // the bytes after the first
    const uint8_t first[] = {0, 0xC0, 0xE0, 0xF0};
    std::string out(1, static_cast<char>(first[tail] | c >> 6 * tail));
    for (int i = tail; i-- > 0;)
        out += static_cast<char>(0x80 | (c >> 6 * i & 0x3F));
    return out;
}

// One character of a text as it reads in a message: UTF-8, with line
// breaks, quotes, the other control characters and a lone surrogate
// escaped.
std::string Readable(uint32_t c) {
    switch (c) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    }
    if (c >= 0x20 && c != 0x7F && (c < 0xD800 || c >= 0xE000))
        return Utf8(c);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
    return escaped;
}

// The zero-terminated UTF-16 text that begins at byte `at`, in quotes.
std::string QuotedText(const Bytes& bytes, size_t at) {
    std::string out = "\"";
    for (; at + 2 <= bytes.size(); at += 2) {
        uint32_t c = U16At(bytes, at);
        if (c == 0)
            return out + "\"";
        const bool pair = c >= 0xD800 && c < 0xDC00 && at + 4 <= bytes.size() &&
                          (U16At(bytes, at + 2) & 0xFC00) == 0xDC00;
        if (pair) {
            c = 0x10000 + ((c - 0xD800) << 10) + (U16At(bytes, at + 2) - 0xDC00);
            at += 2;
        }
        out += Readable(c);
    }
    return out + "\", where the bytes end with no terminating zero";
}

// What `bytes` hold in the place of `field`: its text, or its number.
std::string Reading(const Bytes& bytes, const Field& field) {
    if (field.text)
        return QuotedText(bytes, field.begin);
    if (field.end > bytes.size())
        return "nothing: the bytes end at byte " + std::to_string(bytes.size());
    uint32_t v = 0;
    for (size_t i = field.end; i-- > field.begin;)
        v = v << 8 | bytes[i];
    char hex[16];
    std::snprintf(hex, sizeof hex, " (0x%0*x)", static_cast<int>(2 * (field.end - field.begin)),
                  static_cast<unsigned>(v));
    return std::to_string(v) + hex;
}

// Whether `found` holds, byte for byte, what `expected` wrote. Where it
// does not, the message names the resource and the field of the first
// difference, and gives that field as expected and as found.
testing::AssertionResult SameBytes(const Bytes& found, const Writer& expected,
                                   const std::string& resource) {
    const Bytes& want = expected.bytes();
    if (found == want)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < found.size() && at < want.size() && found[at] == want[at])
        ++at;
    if (at == want.size())
        return testing::AssertionFailure() << resource << " holds " << found.size() - at
                                           << " bytes more than expected, from byte " << at
                                           << " on, after " << expected.FieldAt(at - 1).name;
    const Field& field = expected.FieldAt(at);
    return testing::AssertionFailure()
           << resource << ", " << field.name << ", differs from byte " << at << " on:\n"
           << "  expected " << Reading(want, field) << "\n"
           << "  found    " << Reading(found, field);
}

// ---- What the program carries -------------------------------------------

// The names by which other programs find a running clock, and an older copy
// finds a newer one: the window title, the classes of the main and the
// hidden window, the mutex, and the caption of a refused copy's box. The
// program, its installer and the harness all take them from
// resources/resource.h, so a rename there changes them all at once; here
// they stand letter for letter, as the world outside knows them.
const char* const kWorldNames[] = {"Pendrillo-Emulator", "WndClassName", "WndClassName_hidden",
                                   "Pendrillo-Emulator-Instance", "Process already running!"};

constexpr uint16_t kButton = 0x0080, kStatic = 0x0082;

// The version as the build states it (project() in the top-level
// CMakeLists.txt, written to the generated version.h), here as in the
// resource script.
const char kReleaseText[] = "Pendrillo v." PENDRILLO_VERSION
                            " for Win NT\nReleased on 18 December 2026 in Lisbon\n"
                            "A cuckoo clock for the task bar";
const char kUpdateLine[] = "Check http://pendrillo.example/ for latest updates";

struct Control {
    uint16_t cls;
    uint32_t style;
    int16_t x, y, cx, cy;
    uint16_t id;
    std::string text;
};

const Control kAboutControls[] = {
    {kStatic, 0x50020001, 26, 6, 165, 41, 0xFFFF, kReleaseText},
    {kStatic, 0x50000003, 11, 9, 18, 20, 0xFFFF, "CLOCK"},
    {kButton, 0x50030001, 67, 56, 72, 14, 1, "OK"},
    {kStatic, 0x50020001, 1, 41, 204, 13, 0xFFFF, kUpdateLine},
    {kStatic, 0x50000004, 5, 35, 196, 1, 0xFFFF, ""},
};

struct MenuItem {
    uint16_t flags, id;
    const char* text;
};

const MenuItem kMenuItems[] = {
    {0x0000, IDM_EXIT, "E&xit"},
    {0x0000, IDM_TESTSOUND, "&Test Sound"},
    {0x0080, IDM_ABOUT, "&About"},  // MF_END
};

Writer ExpectedMenu() {
    Writer w;
    w.U16(0, "the header's version").U16(0, "the header's size");
    int n = 0;
    for (const MenuItem& item : kMenuItems) {
        const std::string name = "item " + std::to_string(++n);
        w.U16(item.flags, name + "'s flags").U16(item.id, name + "'s identifier");
        w.Text(item.text, name + "'s text");
    }
    return w;
}

Writer ExpectedAboutTemplate() {
    Writer w;
    w.U32(0x80C800C0, "the box's style").U32(0, "the box's extended style");
    w.U16(5, "the box's number of controls");
    w.U16(53, "the box's x").U16(62, "the box's y");
    w.U16(207, "the box's width").U16(75, "the box's height");
    w.U16(0, "the box's menu");   // none
    w.U16(0, "the box's class");  // the platform's dialog class
    w.Text("About Pendrillo", "the caption");
    w.U16(8, "the font's point size").Text("MS Sans Serif", "the font face");
    int n = 0;
    for (const Control& c : kAboutControls) {
        const std::string name = "control " + std::to_string(++n);
        w.AlignTo4("the padding before " + name);
        w.U32(c.style, name + "'s style").U32(0, name + "'s extended style");
        w.U16(static_cast<uint16_t>(c.x), name + "'s x")
            .U16(static_cast<uint16_t>(c.y), name + "'s y");
        w.U16(static_cast<uint16_t>(c.cx), name + "'s width");
        w.U16(static_cast<uint16_t>(c.cy), name + "'s height");
        w.U16(c.id, name + "'s identifier").Ordinal(c.cls, name + "'s class");
        w.Text(c.text, name + "'s text");
        w.U16(0, name + "'s creation data");  // none
    }
    return w;
}

// The standard 16-colour palette as BITMAPINFO stores it: blue, green, red, 0.
Writer StandardPalette() {
    const uint32_t rgb[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                              0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                              0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    Writer w;
    for (int i = 0; i < 16; ++i)
        w.U32(rgb[i], "colour " + std::to_string(i));
    return w;
}

// ---- Tests ---------------------------------------------------------------

class Exe : public testing::Test {
protected:
    static void SetUpTestSuite() {
        image_ = new PeImage(exe_path);
        resources_ = new std::vector<ResourceEntry>(image_->Resources());
    }
    static void TearDownTestSuite() {
        delete resources_;
        delete image_;
    }

    const ResourceEntry& Resource(const std::string& type, const std::string& name) {
        for (const ResourceEntry& e : *resources_)
            if (e.type == type && e.name == name)
                return e;
        ADD_FAILURE() << "no resource " << type << "/" << name;
        static const ResourceEntry none;
        return none;
    }

    static PeImage* image_;
    static std::vector<ResourceEntry>* resources_;
};

PeImage* Exe::image_;
std::vector<ResourceEntry>* Exe::resources_;

TEST_F(Exe, IsA32BitWindowsGuiProgramImportingOnlySystemDllsAndTheCRuntime) {
    EXPECT_EQ(image_->machine(), 0x14C);  // i386
    EXPECT_EQ(image_->magic(), kPe32);
    EXPECT_EQ(image_->subsystem(), 2);  // Windows GUI
    std::vector<std::string> dlls = image_->ImportedDlls();
    std::sort(dlls.begin(), dlls.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    std::string joined;
    for (const std::string& d : dlls)
        joined += d + " ";
    EXPECT_EQ(joined, "GDI32.dll KERNEL32.dll msvcrt.dll USER32.dll WINMM.DLL ");
}

// Every call of the program is the ANSI variant, but for the three that
// work out the full name of the sound beside the exe: the exe's own path
// comes only in full as UTF-16, and is then carried into the ANSI code page.
TEST_F(Exe, ImportsTheSoundCallAndOnlyTheWideCallsThatNameTheSoundsFile) {
    EXPECT_EQ(image_->ImportedFunctions("WINMM.DLL"), std::vector<std::string>{"sndPlaySoundA"});
    std::vector<std::string> wide;
    for (const char* dll : {"KERNEL32.dll", "USER32.dll", "GDI32.dll"})
        for (const std::string& name : image_->ImportedFunctions(dll))
            if (name.back() == 'W' || name.find("WideChar") != std::string::npos)
                wide.push_back(name);
    std::sort(wide.begin(), wide.end());
    EXPECT_EQ(wide, (std::vector<std::string>{"GetModuleFileNameW", "GetShortPathNameW",
                                              "WideCharToMultiByte"}));
}

// WINMM is no KnownDLL, so Windows would look for winmm.dll in the exe's
// own folder first. Windows 10 (1607) and later resolve the exe's imports
// with the DependentLoadFlags of its load configuration instead:
// LOAD_LIBRARY_SEARCH_SYSTEM32, the system folder alone. Every other field
// is 0, as without the structure. The PE32's entry says 64 bytes, which is
// what Windows XP and earlier take of a 32-bit image's.
struct LoadConfigField {
    const char* name;
    uint32_t size;  // in bytes
};

// IMAGE_LOAD_CONFIG_DIRECTORY32 and 64, in order, as far as their Size goes.
const std::vector<LoadConfigField> kLoadConfig32 = {{"Size", 4},
                                                    {"TimeDateStamp", 4},
                                                    {"MajorVersion", 2},
                                                    {"MinorVersion", 2},
                                                    {"GlobalFlagsClear", 4},
                                                    {"GlobalFlagsSet", 4},
                                                    {"CriticalSectionDefaultTimeout", 4},
                                                    {"DeCommitFreeBlockThreshold", 4},
                                                    {"DeCommitTotalFreeThreshold", 4},
                                                    {"LockPrefixTable", 4},
                                                    {"MaximumAllocationSize", 4},
                                                    {"VirtualMemoryThreshold", 4},
                                                    {"ProcessHeapFlags", 4},
                                                    {"ProcessAffinityMask", 4},
                                                    {"CSDVersion", 2},
                                                    {"DependentLoadFlags", 2},
                                                    {"EditList", 4},
                                                    {"SecurityCookie", 4},
                                                    {"SEHandlerTable", 4},
                                                    {"SEHandlerCount", 4}};
const std::vector<LoadConfigField> kLoadConfig64 = {{"Size", 4},
                                                    {"TimeDateStamp", 4},
                                                    {"MajorVersion", 2},
                                                    {"MinorVersion", 2},
                                                    {"GlobalFlagsClear", 4},
                                                    {"GlobalFlagsSet", 4},
                                                    {"CriticalSectionDefaultTimeout", 4},
                                                    {"DeCommitFreeBlockThreshold", 8},
                                                    {"DeCommitTotalFreeThreshold", 8},
                                                    {"LockPrefixTable", 8},
                                                    {"MaximumAllocationSize", 8},
                                                    {"VirtualMemoryThreshold", 8},
                                                    {"ProcessAffinityMask", 8},
                                                    {"ProcessHeapFlags", 4},
                                                    {"CSDVersion", 2},
                                                    {"DependentLoadFlags", 2},
                                                    {"EditList", 8},
                                                    {"SecurityCookie", 8},
                                                    {"SEHandlerTable", 8},
                                                    {"SEHandlerCount", 8}};

struct LoadConfigLayout {
    const char* image;
    const std::string* path;
    uint16_t magic;
    uint32_t size, entry_size;
    const std::vector<LoadConfigField>* fields;
};

void PrintTo(const LoadConfigLayout& layout, std::ostream* out) {
    *out << layout.image;
}

const LoadConfigLayout kLoadConfigLayouts[] = {
    {"PE32", &exe_path, kPe32, 0x48, 64, &kLoadConfig32},
    {"twin", &twin_path, kPe32Plus, 0x70, 0x70, &kLoadConfig64},
};

// What a field of the load configuration holds: its size, the flags, or 0.
uint64_t ExpectedLoadConfigValue(const LoadConfigLayout& layout, const std::string& field) {
    if (field == "Size")
        return layout.size;
    if (field == "DependentLoadFlags")
        return 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    return 0;
}

class LoadConfig : public testing::TestWithParam<LoadConfigLayout> {};

TEST_P(LoadConfig, ResolvesTheImportsFromTheSystemFolderAlone) {
    const LoadConfigLayout& layout = GetParam();
    const PeImage image(*layout.path);
    ASSERT_EQ(image.magic(), layout.magic);
    ASSERT_NE(image.load_config_entry().first, 0u) << "no load configuration";
    EXPECT_EQ(image.load_config_entry().second, layout.entry_size);
    const Bytes config = image.LoadConfiguration();
    ASSERT_EQ(config.size(), layout.size) << "the structure's own Size";
    uint32_t at = 0;
    for (const LoadConfigField& field : *layout.fields) {
        ASSERT_LE(at + field.size, layout.size) << field.name << " lies beyond the structure";
        uint64_t value = 0;
        for (uint32_t i = field.size; i-- > 0;)
            value = value << 8 | config[at + i];
        EXPECT_EQ(value, ExpectedLoadConfigValue(layout, field.name))
            << field.name << " (offset " << at << ", " << field.size << " bytes)";
        at += field.size;
    }
    ASSERT_EQ(at, layout.size) << "the fields named here end where the structure does";
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, LoadConfig, testing::ValuesIn(kLoadConfigLayouts),
                         [](const testing::TestParamInfo<LoadConfigLayout>& info) {
                             return std::string(info.param.image);
                         });

TEST_F(Exe, ExportsAboutDlgProcByItsPlainNameAndNothingElse) {
    EXPECT_EQ(image_->ExportNames(), std::vector<std::string>{"AboutDlgProc"});
}

// Each run of bytes between two zeros, as a string.
std::set<std::string> ZeroTerminatedStrings(const Bytes& data) {
    std::set<std::string> strings;
    std::string run;
    for (uint8_t b : data) {
        if (b != 0) {
            run += static_cast<char>(b);
            continue;
        }
        strings.insert(run);
        run.clear();
    }
    return strings;
}

// The program names its windows, its mutex and its refusal box by ANSI
// strings, which the compiler keeps in the read-only data, each on its own
// between zeros.
TEST_F(Exe, KeepsTheNamesTheWorldKnowsItByLetterForLetter) {
    const std::set<std::string> strings = ZeroTerminatedStrings(image_->SectionData(".rdata"));
    for (const char* name : kWorldNames)
        EXPECT_TRUE(strings.count(name))
            << '"' << name << "\" is not among the strings of the read-only data (.rdata)";
}

TEST_F(Exe, CarriesExactlyTheFourResourcesUnderTheNeutralLanguage) {
    std::vector<std::string> keys;
    for (const ResourceEntry& e : *resources_) {
        keys.push_back(e.type + "/" + e.name);
        EXPECT_EQ(e.language, 0u) << e.type << "/" << e.name;
        EXPECT_EQ(e.code_page, 0u) << e.type << "/" << e.name;
    }
    // RT_ICON 3, RT_MENU 4, RT_DIALOG 5, RT_GROUP_ICON 14.
    EXPECT_EQ(keys, (std::vector<std::string>{"#3/#1", "#4/MAINMENU", "#5/ABOUT", "#14/CLOCK"}));
}

TEST_F(Exe, MenuTemplateIsByteForByteTheThreeCommands) {
    EXPECT_TRUE(SameBytes(Resource("#4", "MAINMENU").data, ExpectedMenu(), "menu \"MAINMENU\""));
}

TEST_F(Exe, AboutTemplateHasItsHeaderAndFiveControlsByteForByte) {
    EXPECT_TRUE(
        SameBytes(Resource("#5", "ABOUT").data, ExpectedAboutTemplate(), "dialog \"ABOUT\""));
}

TEST_F(Exe, IconGroupHoldsOne32By32SixteenColourImage) {
    Writer w;
    w.U16(0, "the reserved word").U16(1, "the type").U16(1, "the number of images");  // an icon
    w.U8(32, "image 1's width").U8(32, "image 1's height").U8(16, "image 1's colours");
    w.U8(0, "image 1's reserved byte").U16(1, "image 1's planes");
    w.U16(4, "image 1's bits per pixel").U32(744, "image 1's size");
    w.U16(1, "image 1's identifier");
    EXPECT_TRUE(SameBytes(Resource("#14", "CLOCK").data, w, "icon group \"CLOCK\""));
}

TEST_F(Exe, IconImageHasItsHeaderTheStandardPaletteAndAnOpaqueMask) {
    const Bytes& image = Resource("#3", "#1").data;
    ASSERT_EQ(image.size(), 744u);
    EXPECT_EQ(U32At(image, 0), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(U32At(image, 4), 32u);  // width
    EXPECT_EQ(U32At(image, 8), 64u);  // colour rows plus mask rows
    EXPECT_EQ(U16At(image, 12), 1u);  // planes
    EXPECT_EQ(U16At(image, 14), 4u);  // bits per pixel
    EXPECT_EQ(U32At(image, 16), 0u);  // uncompressed
    EXPECT_TRUE(SameBytes(Bytes(image.begin() + 40, image.begin() + 104), StandardPalette(),
                          "icon 1's palette"));
    const Bytes mask(image.begin() + 104 + 512, image.end());
    EXPECT_EQ(mask, Bytes(128, 0));
    // The picture: a blue square behind the face, a white ring, a navy sea
    // with green land, and yellow hands. Rows are stored bottom-up.
    auto pixel = [&](int x, int y) {
        const uint8_t two = image[104 + (31 - y) * 16 + x / 2];
        return x % 2 ? two & 0x0F : two >> 4;
    };
    std::map<int, int> count;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ++count[pixel(x, y)];
    EXPECT_EQ(pixel(0, 0), 12);  // blue corner
    EXPECT_EQ(pixel(31, 31), 12);
    EXPECT_EQ(pixel(16, 1), 15);   // white ring at twelve o'clock
    EXPECT_EQ(pixel(16, 16), 11);  // yellow pivot of the hands
    for (int colour : {2, 4, 11, 12, 15})
        EXPECT_GT(count[colour], 20) << "colour " << colour;
    // Which way up and which way round: pixels whose counterparts in the
    // picture flipped top to bottom, flipped left to right and turned half
    // round all show another colour, so that rows stored top row first, or
    // pixels right to left, fail here.
    struct Seen {
        int x, y, colour;
        const char* what;
    };
    for (const Seen& p : {Seen{11, 12, 11, "the hour hand, up and to the left of the pivot"},
                          Seen{20, 8, 4, "the sea, up and to the right"},
                          Seen{18, 25, 2, "the land at the bottom, right of the middle"}})
        EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.what << " at (" << p.x << ", " << p.y << ")";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: exe_bytes_test PATH/TO/trellum.exe PATH/TO/TWIN/trellum.exe\n");
        return 2;
    }
    exe_path = argv[1];
    twin_path = argv[2];
    return RUN_ALL_TESTS();
}
