// Writes the bundle's Contents/Resources/moduleinfo.json, from which hosts may
// list the module's class without loading it, so it is made from the very
// constants that the factory answers with:
//     wirevoice-vst3-moduleinfo OUT.json
#include <cstdio>
#include <string>

#include "class_info.h"
#include "vst3/factory.h"

namespace {

// The class ID's text form: its four numbers in hex, on every platform.
std::string classIdText()
{
    // Four numbers of eight digits make 32 characters, and the ending zero is the 33rd. The
    // padding to eight keeps leading zeros, so 0x1A gives 0000001A and the text has the same
    // length for every ID.
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", unsigned(wirevoice_vst3::class_info::kClassIdWords[0]),
                  unsigned(wirevoice_vst3::class_info::kClassIdWords[1]), unsigned(wirevoice_vst3::class_info::kClassIdWords[2]),
                  unsigned(wirevoice_vst3::class_info::kClassIdWords[3]));
    return text;
}

// The constants hold no quote, backslash or control character; should one
// ever, it is escaped.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass for a
    // control character in the test against 0x20. Such bytes are copied as they are.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// "Fx|Filter" as ["Fx", "Filter"].
std::string subCategoryList()
{
    std::string list, word, all = wirevoice_vst3::class_info::kSubCategories;
    // Runs one step past the last character, so that the end closes the last word as a bar closes
    // the others. The end is tested first, before the character is read.
    for (std::size_t at = 0;; ++at) {
        if (at == all.size() || all[at] == '|') {
            // A quoted word has at least its two quotes, so the list is empty only before the
            // first word, which alone gets no comma.
            list += (list.empty() ? "" : ", ") + quoted(word);
            word.clear();
            if (at == all.size()) break;
        } else {
            word += all[at];
        }
    }
    return "[" + list + "]";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wirevoice-vst3-moduleinfo OUT.json\n");
        return 2;
    }
    // The flags, all false, and the class flags of 0 are written out here, while the factory sets
    // its own in getFactoryInfo and getClassInfo2; a change to one needs the same change in the
    // other.
    const std::string json =
        "{\n"
        "  \"Name\": " + quoted(wirevoice_vst3::class_info::kName) + ",\n"
        "  \"Version\": " + quoted(wirevoice_vst3::class_info::kVersion) + ",\n"
        "  \"Factory Info\": {\n"
        "    \"Vendor\": " + quoted(wirevoice_vst3::class_info::kVendor) + ",\n"
        "    \"URL\": " + quoted(wirevoice_vst3::class_info::kUrl) + ",\n"
        "    \"E-Mail\": " + quoted(wirevoice_vst3::class_info::kEmail) + ",\n"
        "    \"Flags\": {\n"
        "      \"Unicode\": false,\n"
        "      \"Classes Discardable\": false,\n"
        "      \"Component Non Discardable\": false\n"
        "    }\n"
        "  },\n"
        "  \"Classes\": [\n"
        "    {\n"
        "      \"CID\": " + quoted(classIdText()) + ",\n"
        "      \"Category\": " + quoted(wirevoice_vst3::class_info::kCategory) + ",\n"
        "      \"Name\": " + quoted(wirevoice_vst3::class_info::kName) + ",\n"
        "      \"Vendor\": " + quoted(wirevoice_vst3::class_info::kVendor) + ",\n"
        "      \"Version\": " + quoted(wirevoice_vst3::class_info::kVersion) + ",\n"
        "      \"SDKVersion\": " + quoted(wirevoice_vst3::class_info::kSdkVersion) + ",\n"
        "      \"Sub Categories\": " + subCategoryList() + ",\n"
        "      \"Class Flags\": 0,\n"
        "      \"Cardinality\": " + std::to_string(vst3::kManyInstances) + ",\n"
        "      \"Snapshots\": []\n"
        "    }\n"
        "  ]\n"
        "}\n";
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(json.data(), 1, json.size(), f) == json.size();
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here after a
    // complete fwrite. fclose stands first in the test so that the file is closed after a short
    // write too.
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "wirevoice-vst3-moduleinfo: cannot write %s\n", argv[1]);
        // A cut-off file must not stay behind to be taken for a finished one.
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
