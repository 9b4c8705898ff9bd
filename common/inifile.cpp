// INIFILE: the store of categories and keys, the reader of the file and its writer.
#include "common/inifile.hpp"

#include <cstdio>
#include <cstring>

#include "common/debugbor.hpp"
#include "common/memory.hpp"
#include "machine/dos.hpp"

namespace {

constexpr char TRACE_MODULE[] = "INIFILE";
constexpr int INIFILE_LINE_SIZE = 160;  // a longer line is read in pieces of 159 characters
constexpr char INIFILE_BLANKS[] = " \t\n\v\f\r";
constexpr char INIFILE_TEMP_NAME[] = "inisave.$$$";
constexpr std::size_t INIFILE_PATH_SIZE = 128;

bool IIsAsciiLetterOrDigit(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

bool IIsBlank(char character) { return character != '\0' && strchr(INIFILE_BLANKS, character) != NULL; }

// Copies at most size - 1 characters and a NUL; the source may lie inside the target (a value
// that was got and is put back).
void ICopyCut(char* p_target, const char* p_source, std::size_t size) {
    const std::size_t length = strnlen(p_source, size - 1);
    memmove(p_target, p_source, length);
    p_target[length] = '\0';
}

// Names are cut to 31 characters wherever they enter, so they are compared on that length.
bool INameEquals(const char* p_storedName, const char* p_name) {
    return strncmp(p_storedName, p_name, INIFILE_NAME_SIZE - 1) == 0;
}

T_iniCategory* ICategoryOf(T_doubleLinkListElement element) {
    return FarValuePointer<T_iniCategory>(DoubleLinkListElementGetData(element));
}

T_iniKey* IKeyOf(T_doubleLinkListElement element) {
    return FarValuePointer<T_iniKey>(DoubleLinkListElementGetData(element));
}

T_iniCategory* IFindCategory(T_iniFile p_ini, const char* p_name) {
    TraceEnter("IFindCategory", TRACE_MODULE, __LINE__);
    T_iniCategory* p_found = NULL;
    T_doubleLinkListElement element = DoubleLinkListGetFirst(p_ini->categoryList);
    while (element != DOUBLE_LINK_LIST_ELEMENT_BAD && p_found == NULL) {
        T_iniCategory* p_category = ICategoryOf(element);
        if (INameEquals(p_category->name, p_name)) p_found = p_category;
        element = DoubleLinkListElementGetNext(element);
    }
    TraceLeave();
    return p_found;
}

T_iniCategory* ICreateCategory(T_iniFile p_ini, const char* p_name) {
    TraceEnter("ICreateCategory", TRACE_MODULE, __LINE__);
    auto* p_category = static_cast<T_iniCategory*>(MemAlloc(sizeof(T_iniCategory)));
    TRACE_ASSERT(p_category != NULL);
    ICopyCut(p_category->name, p_name, INIFILE_NAME_SIZE);
    p_category->keyList = DoubleLinkListCreate();
    DoubleLinkListAddElementAtEnd(p_ini->categoryList, FarValue(p_category));
    TraceLeave();
    return p_category;
}

T_iniKey* IFindKey(T_iniCategory* p_category, const char* p_name) {
    TraceEnter("IFindKey", TRACE_MODULE, __LINE__);
    T_iniKey* p_found = NULL;
    T_doubleLinkListElement element = DoubleLinkListGetFirst(p_category->keyList);
    while (element != DOUBLE_LINK_LIST_ELEMENT_BAD && p_found == NULL) {
        T_iniKey* p_key = IKeyOf(element);
        if (INameEquals(p_key->name, p_name)) p_found = p_key;
        element = DoubleLinkListElementGetNext(element);
    }
    TraceLeave();
    return p_found;
}

T_iniKey* ICreateKey(T_iniCategory* p_category, const char* p_name) {
    TraceEnter("ICreateKey", TRACE_MODULE, __LINE__);
    auto* p_key = static_cast<T_iniKey*>(MemAlloc(sizeof(T_iniKey)));
    TRACE_ASSERT(p_key != NULL);
    ICopyCut(p_key->name, p_name, INIFILE_NAME_SIZE);
    p_key->value[0] = '\0';
    DoubleLinkListAddElementAtEnd(p_category->keyList, FarValue(p_key));
    TraceLeave();
    return p_key;
}

void IINIDestroy(T_iniFile p_ini) {
    TraceEnter("IINIDestroy", TRACE_MODULE, __LINE__);
    T_doubleLinkListElement categoryElement = DoubleLinkListGetFirst(p_ini->categoryList);
    while (categoryElement != DOUBLE_LINK_LIST_ELEMENT_BAD) {
        T_iniCategory* p_category = ICategoryOf(categoryElement);
        T_doubleLinkListElement keyElement = DoubleLinkListGetFirst(p_category->keyList);
        while (keyElement != DOUBLE_LINK_LIST_ELEMENT_BAD) {
            MemFree(IKeyOf(keyElement));
            keyElement = DoubleLinkListElementGetNext(keyElement);
        }
        DoubleLinkListDestroy(p_category->keyList);
        MemFree(p_category);
        categoryElement = DoubleLinkListElementGetNext(categoryElement);
    }
    DoubleLinkListDestroy(p_ini->categoryList);
    p_ini->tag = INIFILE_DEAD_TAG;
    MemFree(p_ini);
    TraceLeave();
}

// "key = value": the key is the first word before the first "=", and the value starts at the
// second character after it (the first is the blank of the written form, whatever it is).
void IINIReadKeyLine(T_iniFile p_ini, char* p_line, const char* p_categoryName) {
    TraceEnter("IINIReadKeyLine", TRACE_MODULE, __LINE__);
    char* p_equals = strchr(p_line, '=');
    if (p_equals != NULL) {
        const char* p_value = p_equals[1] == '\0' ? "" : p_equals + 2;
        char value[INIFILE_VALUE_SIZE];
        ICopyCut(value, p_value, sizeof(value));
        *p_equals = '\0';
        p_line[strcspn(p_line, INIFILE_BLANKS)] = '\0';
        INIFilePut(p_ini, p_categoryName, p_line, value);
    }
    TraceLeave();
}

// "[name]": the name runs to the first "]", or to the end of the line without one. A repeated
// category merges into the first.
void IINIReadCategoryLine(T_iniFile p_ini, char* p_line, char* p_categoryName) {
    TraceEnter("IINIReadCategoryLine", TRACE_MODULE, __LINE__);
    char* p_name = p_line + 1;
    char* p_close = strchr(p_name, ']');
    if (p_close != NULL) *p_close = '\0';
    ICopyCut(p_categoryName, p_name, INIFILE_NAME_SIZE);
    if (IFindCategory(p_ini, p_categoryName) == NULL) ICreateCategory(p_ini, p_categoryName);
    TraceLeave();
}

// Passes over the rest of a line that did not fit in the line buffer, up to its line end.
void IINISkipRestOfLine(dos::FILE* fp) {
    TraceEnter("IINISkipRestOfLine", TRACE_MODULE, __LINE__);
    char piece[INIFILE_LINE_SIZE];
    T_truth atLineEnd = FALSE;
    while (atLineEnd == FALSE) {
        memset(piece, 0, sizeof(piece));
        if (dos::fgets(piece, sizeof(piece), fp) == NULL) break;
        if (memchr(piece, '\n', sizeof(piece) - 1) != NULL) atLineEnd = TRUE;
    }
    TraceLeave();
}

// Reads the next line into the buffer without its line end. A longer line is cut to its first
// 159 characters and the rest passed over, so that its continuation never reads as lines of
// their own. FALSE at the end of the file.
T_truth IINIReadLine(dos::FILE* fp, char* p_line) {
    TraceEnter("IINIReadLine", TRACE_MODULE, __LINE__);
    memset(p_line, 0, INIFILE_LINE_SIZE);
    const T_truth isRead = dos::fgets(p_line, INIFILE_LINE_SIZE, fp) != NULL ? TRUE : FALSE;
    if (isRead == TRUE) {
        char* p_lineEnd = static_cast<char*>(memchr(p_line, '\n', INIFILE_LINE_SIZE - 1));
        if (p_lineEnd != NULL)
            *p_lineEnd = '\0';
        else if (dos::feof(fp) == 0)
            IINISkipRestOfLine(fp);
    }
    TraceLeave();
    return isRead;
}

// Lines that fit neither form, and key lines before the first category, are dropped. A key
// or category line is taken only while the reserve stays free and fewer than
// INIFILE_MAX_LINES were taken; otherwise the reading ends there and the store is partial.
void IINIReadFile(T_iniFile p_ini, dos::FILE* fp) {
    TraceEnter("IINIReadFile", TRACE_MODULE, __LINE__);
    char categoryName[INIFILE_NAME_SIZE] = "";
    T_truth inCategory = FALSE;
    T_word16 linesTaken = 0;
    char line[INIFILE_LINE_SIZE];
    while (dos::feof(fp) == 0 && p_ini->isPartial == FALSE && IINIReadLine(fp, line) == TRUE) {
        const T_truth isKeyLine = IIsAsciiLetterOrDigit(line[0]) && inCategory == TRUE ? TRUE : FALSE;
        if (isKeyLine == FALSE && line[0] != '[') continue;
        if (linesTaken == INIFILE_MAX_LINES || MemGetFreeMemory() < INIFILE_MEMORY_RESERVE) {
            p_ini->isPartial = TRUE;
        } else if (isKeyLine == TRUE) {
            IINIReadKeyLine(p_ini, line, categoryName);
        } else {
            IINIReadCategoryLine(p_ini, line, categoryName);
            inCategory = TRUE;
        }
        linesTaken++;
    }
    TraceLeave();
}

// TRUE when every line was accepted by the stream.
T_truth IINIWriteStore(dos::FILE* fp, T_iniFile p_ini) {
    TraceEnter("IINIWriteStore", TRACE_MODULE, __LINE__);
    T_truth written = TRUE;
    T_doubleLinkListElement categoryElement = DoubleLinkListGetFirst(p_ini->categoryList);
    while (categoryElement != DOUBLE_LINK_LIST_ELEMENT_BAD) {
        T_iniCategory* p_category = ICategoryOf(categoryElement);
        if (dos::fprintf(fp, "\n[%s]\n", p_category->name) < 0) written = FALSE;
        T_doubleLinkListElement keyElement = DoubleLinkListGetFirst(p_category->keyList);
        while (keyElement != DOUBLE_LINK_LIST_ELEMENT_BAD) {
            T_iniKey* p_key = IKeyOf(keyElement);
            if (dos::fprintf(fp, "%s = %s\n", p_key->name, p_key->value) < 0) written = FALSE;
            keyElement = DoubleLinkListElementGetNext(keyElement);
        }
        categoryElement = DoubleLinkListElementGetNext(categoryElement);
    }
    if (dos::fprintf(fp, "\n\n") < 0 || dos::ferror(fp) != 0) written = FALSE;
    TraceLeave();
    return written;
}

// The temporary file lies in the target's directory, so that the rename stays in one directory.
T_truth IINITempName(const char* p_filename, char* p_tempName) {
    TraceEnter("IINITempName", TRACE_MODULE, __LINE__);
    std::size_t directoryLength = strlen(p_filename);
    while (directoryLength > 0 && strchr("\\/:", p_filename[directoryLength - 1]) == NULL) directoryLength--;
    const int length = snprintf(p_tempName, INIFILE_PATH_SIZE, "%.*s%s", static_cast<int>(directoryLength),
                                p_filename, INIFILE_TEMP_NAME);
    const T_truth fits = length > 0 && static_cast<std::size_t>(length) < INIFILE_PATH_SIZE ? TRUE : FALSE;
    TraceLeave();
    return fits;
}

// Puts the complete temporary file in the target's place. DOS refuses to rename onto an
// existing file, so the old file is removed first then. The temporary file is removed
// whenever the old file is still there; it is kept only in the unlikely case that the old
// file was removed and the rename still failed, as it then holds the only copy.
T_truth IINIReplaceFile(const char* p_tempName, const char* p_filename) {
    TraceEnter("IINIReplaceFile", TRACE_MODULE, __LINE__);
    T_truth replaced = dos::rename(p_tempName, p_filename) == 0 ? TRUE : FALSE;
    if (replaced == FALSE) {
        const T_truth targetInTheWay = dos::lastError() == dos::kErrorAccessDenied ? TRUE : FALSE;
        if (targetInTheWay == TRUE && dos::remove(p_filename) == 0)
            replaced = dos::rename(p_tempName, p_filename) == 0 ? TRUE : FALSE;
        else
            dos::remove(p_tempName);
    }
    TraceLeave();
    return replaced;
}

T_truth IINIWriteFile(const char* p_filename, T_iniFile p_ini) {
    TraceEnter("IINIWriteFile", TRACE_MODULE, __LINE__);
    T_truth written = FALSE;
    char tempName[INIFILE_PATH_SIZE];
    dos::FILE* fp = IINITempName(p_filename, tempName) == TRUE ? dos::fopen(tempName, "w") : NULL;
    if (fp != NULL) {
        written = IINIWriteStore(fp, p_ini);
        if (dos::fclose(fp) != 0) written = FALSE;
        if (written == TRUE)
            written = IINIReplaceFile(tempName, p_filename);
        else
            dos::remove(tempName);
    }
    TraceLeave();
    return written;
}

// Writes a changed store; a partial one is never written, as the rest of its file would be
// lost. The store stays changed until it is written.
T_truth IINISaveStore(const char* p_filename, T_iniFile p_ini) {
    TraceEnter("IINISaveStore", TRACE_MODULE, __LINE__);
    T_truth written = TRUE;
    if (p_ini->isChanged == TRUE) {
        written = p_ini->isPartial == FALSE ? IINIWriteFile(p_filename, p_ini) : FALSE;
        if (written == TRUE) p_ini->isChanged = FALSE;
    }
    TraceLeave();
    return written;
}

}  // namespace

T_iniFile INIFileOpen(const char* p_filename) {
    TraceEnter("INIFileOpen", TRACE_MODULE, __LINE__);
    dos::FILE* fp = dos::fopen(p_filename, "r");
    T_iniFile p_ini = static_cast<T_iniFile>(MemAlloc(sizeof(T_iniFileRecord)));
    TRACE_ASSERT(p_ini);
    p_ini->tag = INIFILE_TAG;
    p_ini->categoryList = DoubleLinkListCreate();
    p_ini->isPartial = FALSE;
    if (fp != NULL) IINIReadFile(p_ini, fp);
    p_ini->isChanged = FALSE;
    if (fp != NULL) dos::fclose(fp);
    TraceLeave();
    return p_ini;
}

T_truth INIFileClose(const char* p_filename, T_iniFile p_ini) {
    TraceEnter("INIFileClose", TRACE_MODULE, __LINE__);
    const T_truth written = IINISaveStore(p_filename, p_ini);
    IINIDestroy(p_ini);
    TraceLeave();
    return written;
}

T_truth INIFileSave(const char* p_filename, T_iniFile p_ini) {
    TraceEnter("INIFileSave", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_ini->tag == INIFILE_TAG);
    const T_truth written = IINISaveStore(p_filename, p_ini);
    TraceLeave();
    return written;
}

char* INIFileGet(T_iniFile p_ini, const char* p_categoryName, const char* p_keyName) {
    TraceEnter("INIFileGet", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_ini->tag == INIFILE_TAG);
    char* p_value = NULL;
    T_iniCategory* p_category = IFindCategory(p_ini, p_categoryName);
    T_iniKey* p_key = p_category != NULL ? IFindKey(p_category, p_keyName) : NULL;
    if (p_key != NULL) {
        for (char* p_char = p_key->value; *p_char != '\0'; p_char++)
            if (*p_char == '_') *p_char = ' ';
        p_value = p_key->value;
    }
    TraceLeave();
    return p_value;
}

void INIFilePut(T_iniFile p_ini, const char* p_categoryName, const char* p_keyName, const char* p_value) {
    TraceEnter("INIFilePut", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_ini->tag == INIFILE_TAG);
    T_iniCategory* p_category = IFindCategory(p_ini, p_categoryName);
    if (p_category == NULL) p_category = ICreateCategory(p_ini, p_categoryName);
    T_iniKey* p_key = IFindKey(p_category, p_keyName);
    if (p_key == NULL) p_key = ICreateKey(p_category, p_keyName);
    ICopyCut(p_key->value, p_value, INIFILE_VALUE_SIZE);
    for (char* p_char = p_key->value; *p_char != '\0'; p_char++)
        if (IIsBlank(*p_char)) *p_char = '_';
    p_ini->isChanged = TRUE;
    TraceLeave();
}

void INIFileGetString(T_iniFile p_ini, const char* p_categoryName, const char* p_keyName, char* p_string,
                      T_word16 maxLength) {
    TraceEnter("INIFileGetString", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_string != NULL);
    const char* p_value = INIFileGet(p_ini, p_categoryName, p_keyName);
    if (p_value != NULL)
        strncpy(p_string, p_value, maxLength);
    else
        p_string[0] = '\0';
    TraceLeave();
}
