// Fuzzes the config.ini values that setup reads and writes back: [serial] and [modem] (which
// the drivers read too), [options] and keys1/keys2 of [keyboard]. Beyond crashes it checks
// that no name or value is kept longer than its field, and that what setup writes back (the
// way it saves: the key assignments put in, then the whole store written) reads back the
// same: the same values, the same key codes, the same music type and head bobbing.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/dbllink.hpp"
#include "common/farpointer.hpp"
#include "common/inifile.hpp"
#include "common/memory.hpp"
#include "fuzz/fuzz_support.hpp"
#include "setup/keyboard_config.hpp"
#include "setup/save.hpp"
#include "setup/schema.hpp"
#include "setup/state.hpp"

namespace {

constexpr std::array<std::pair<const char*, const char*>, 11> kValues = {{
    {SECTION_SERIAL, KEY_COM_PORT},
    {SECTION_SERIAL, KEY_BAUD},
    {SECTION_SERIAL, KEY_IO_ADDRESS},
    {SECTION_SERIAL, KEY_IRQ},
    {SECTION_SERIAL, KEY_PHONE_NUMBER},
    {SECTION_MODEM, KEY_MODEM_TYPE},
    {SECTION_MODEM, KEY_INIT_STRING},
    {SECTION_MODEM, KEY_HANGUP},
    {SECTION_MODEM, KEY_DIAL_PREFIX},
    {SECTION_OPTIONS, KEY_MUSIC_TYPE},
    {SECTION_OPTIONS, KEY_BOB_OFF},
}};

struct Reading {
    std::vector<std::optional<std::string>> values;
    std::array<T_byte8, KEYBOARD_NUM_ACTIONS> keys{};
    T_byte8 musicType = 0;
    T_truth bobOff = FALSE;
    bool operator==(const Reading&) const = default;
};

// Every name and value of the store within its field.
void CheckFields(T_iniFile p_ini) {
    for (T_doubleLinkListElement category = DoubleLinkListGetFirst(p_ini->categoryList);
         category != DOUBLE_LINK_LIST_ELEMENT_BAD; category = DoubleLinkListElementGetNext(category)) {
        const T_iniCategory* p_category =
            FarValuePointer<T_iniCategory>(DoubleLinkListElementGetData(category));
        fuzzing::require(strnlen(p_category->name, INIFILE_NAME_SIZE) < INIFILE_NAME_SIZE,
                         "a section name fits");
        for (T_doubleLinkListElement key = DoubleLinkListGetFirst(p_category->keyList);
             key != DOUBLE_LINK_LIST_ELEMENT_BAD; key = DoubleLinkListElementGetNext(key)) {
            const T_iniKey* p_key = FarValuePointer<T_iniKey>(DoubleLinkListElementGetData(key));
            fuzzing::require(strnlen(p_key->name, INIFILE_NAME_SIZE) < INIFILE_NAME_SIZE, "a key name fits");
            fuzzing::require(strnlen(p_key->value, INIFILE_VALUE_SIZE) < INIFILE_VALUE_SIZE, "a value fits");
        }
    }
}

// Opens config.ini into the store setup works on and reads what setup reads from it.
Reading ReadAsSetupDoes() {
    G_iniFile = INIFileOpen(CONFIG_FILE_NAME);
    CheckFields(G_iniFile);
    Reading reading;
    std::memset(G_keyScanCodes, 0, sizeof G_keyScanCodes);
    ReadKeyboardConfig();
    std::memcpy(reading.keys.data(), G_keyScanCodes, sizeof G_keyScanCodes);
    reading.musicType = SchemaGetMusicType(G_iniFile);
    fuzzing::require(reading.musicType <= MUSIC_TYPE_MIDI, "a music type setup knows");
    reading.bobOff = SchemaGetBobOff(G_iniFile);
    for (const auto& [p_section, p_key] : kValues) {
        const char* p_value = INIFileGet(G_iniFile, p_section, p_key);
        reading.values.push_back(p_value != nullptr ? std::optional<std::string>(p_value) : std::nullopt);
    }
    return reading;
}

}  // namespace

// Writing control.txt beside config.ini is quiet; an error box would draw on the screen.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::closeStreams(argc, argv, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool booted = (fuzzing::boot("config_values_fuzz"), true);
    (void)booted;
    fuzzing::writeDosFile(CONFIG_FILE_NAME, data, size);

    const Reading read = ReadAsSetupDoes();
    WriteKeyboardConfig();
    G_iniFile->isChanged = TRUE;
    fuzzing::require(SaveConfiguration() == TRUE, "config.ini is written");
    fuzzing::require(G_iniFile == INIFILE_BAD, "the store is closed once written");

    const Reading reread = ReadAsSetupDoes();
    INIFileClose(CONFIG_FILE_NAME, G_iniFile);
    G_iniFile = INIFILE_BAD;
    fuzzing::require(read == reread, "what setup writes reads back the same");
    fuzzing::require(MemGetSizeAllocated() == 0, "every block of the store is freed");
    return 0;
}
