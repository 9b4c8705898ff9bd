// Fuzzes the INI reader with arbitrary file contents. Beyond finding crashes, it checks that
// the store survives a round trip: writing what was read and reading that again gives the
// same categories, keys and values in the same order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/dbllink.hpp"
#include "common/inifile.hpp"
#include "common/memory.hpp"
#include "fuzz/fuzz_support.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr char kInputName[] = "fuzz.ini";
constexpr char kOutputName[] = "fuzzout.ini";

// Every category name, then each of its keys as name and value, in store order.
std::vector<std::string> Contents(T_iniFile p_ini) {
    std::vector<std::string> contents;
    for (T_doubleLinkListElement category = DoubleLinkListGetFirst(p_ini->categoryList);
         category != DOUBLE_LINK_LIST_ELEMENT_BAD; category = DoubleLinkListElementGetNext(category)) {
        const T_iniCategory* p_category =
            FarValuePointer<T_iniCategory>(DoubleLinkListElementGetData(category));
        contents.push_back("[" + std::string(p_category->name));
        for (T_doubleLinkListElement key = DoubleLinkListGetFirst(p_category->keyList);
             key != DOUBLE_LINK_LIST_ELEMENT_BAD; key = DoubleLinkListElementGetNext(key)) {
            const T_iniKey* p_key = FarValuePointer<T_iniKey>(DoubleLinkListElementGetData(key));
            contents.push_back(std::string(p_key->name) + "=" + p_key->value);
        }
    }
    return contents;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
    dos::FILE* fp = dos::fopen(kInputName, "wb");
    if (fp == nullptr) std::abort();
    dos::fwrite(data, 1, size, fp);
    dos::fclose(fp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool booted = (fuzzing::boot("ini_reader_fuzz"), true);
    (void)booted;
    WriteInput(data, size);

    T_iniFile p_read = INIFileOpen(kInputName);
    const std::vector<std::string> read = Contents(p_read);
    p_read->isChanged = TRUE;
    if (INIFileClose(kOutputName, p_read) != TRUE) std::abort();

    T_iniFile p_reread = INIFileOpen(kOutputName);
    const std::vector<std::string> reread = Contents(p_reread);
    INIFileClose(kOutputName, p_reread);
    if (read != reread) {
        std::fprintf(stderr, "round trip changed the store: %zu entries read, %zu read back\n", read.size(),
                     reread.size());
        std::abort();
    }
    if (MemGetSizeAllocated() != 0) std::abort();
    return 0;
}
