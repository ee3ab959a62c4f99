// The event text table: a string list while a song is read, an array of
// entries while it plays.
#include "input/event_text.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/string_list.h"
#include "core/control.h"
#include "input/input_state.h"
#include "textcode/text_code.h"

namespace {
// Longer texts are cut: no display shows more, and the conversion buffer grows six times.
constexpr size_t kMaxEventTextLength = 65535;

// The flag stays set once the list is initialized; later resets only empty the list and keep using
// it.
void ensureTable(InputState &S) {
    if (!S.textTableReady) {
        initStringList(&S.textTable);
        S.textTableReady = true;
    }
}

void freeArray() {
    InputState &S = inputState();
    // Null means no array has been built, so calling this twice in a row does no harm.
    if (S.texts) {
        freeStringArray(S.texts);
    }
    S.texts = nullptr;
    S.textCount = 0;
}

// Appends code byte + text; the first entry of an empty table is the empty one.
char *storeEntry(int code, const char *text, size_t length, SeqEvent *out) {
    InputState &S = inputState();
    ensureTable(S);
    // Filled in before anything can fail: a refused text leaves a valid event with index 0, which
    // event_text answers with an empty string.
    out->stamp = 0;
    out->code = static_cast<uint8_t>(code);
    out->chan = 0;
    out->data1 = 0;
    out->data2 = 0;
    // Reserves index 0 for the empty text, so real texts start at 1 and build_event_array can drop
    // events whose index is 0.
    if (S.textTable.count == 0) addToStringList(&S.textTable, "", 0);
    if (S.textTable.count >= static_cast<uint32_t>(MAX_EVENT_TEXTS) || length > static_cast<size_t>(INT32_MAX) - 2)
        return nullptr;
    const uint32_t index = S.textTable.count;
    // Room for the code byte, the text and the final NUL. The length passed to the list counts the
    // first two only.
    char *entry = static_cast<char *>(safe_large_malloc(length + 2));
    entry[0] = static_cast<char>(code);
    memcpy(entry + 1, text, length);
    entry[length + 1] = '\0';
    StringNode *node = addToStringList(&S.textTable, entry, static_cast<int>(length + 1));
    free(entry);
    if (!node) return nullptr;
    // The index travels in the event's two data bytes, low byte first: 300 becomes 44 and 1.
    out->data1 = static_cast<uint8_t>(index & 0xFF);
    out->data2 = static_cast<uint8_t>((index >> 8) & 0xFF);
    return node->text;
}
}  // namespace

char *add_event_text(int code, const char *text, SeqEvent *out, int convert) {
    if (!text) text = "";
    size_t length = 0;
    while (length < kMaxEventTextLength && text[length]) ++length;
    if (!convert) return storeEntry(code, text, length, out);
    // A conversion may grow a text up to six times.
    size_t size = 6 * length + 1;
    // A terminated copy is needed because the text may have been cut at the limit, while the
    // conversion gets no length for its source.
    char *source = static_cast<char *>(safe_large_malloc(length + 1));
    memcpy(source, text, length);
    source[length] = '\0';
    char *converted = static_cast<char *>(safe_large_malloc(size));
    convertText(source, converted, size, nullptr, nullptr);
    char *entry = storeEntry(code, converted, strlen(converted), out);
    free(converted);
    free(source);
    return entry;
}

// Reads exactly 64 bytes, whatever they hold, and stores 128 hex digits, high nibble first.
char *add_event_hex(int code, const uint8_t *bytes, SeqEvent *out) {
    static const char kDigits[] = "0123456789ABCDEF";
    char hex[129];
    for (int i = 0; i < 64; ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    hex[128] = '\0';
    return storeEntry(code, hex, 128, out);
}

const char *event_text(int32_t index) {
    InputState &S = inputState();
    if (index == 0) return "";
    // Other indexes work only after finish_event_texts has built the array. The strings returned
    // from it begin with the code byte, not with the text.
    if (!S.texts || index < 0 || index >= S.textCount) return nullptr;
    return S.texts[index];
}

bool finish_event_texts() {
    InputState &S = inputState();
    // Drops the previous array first. An empty list then counts as success with no texts; a failed
    // conversion empties the list and returns false.
    freeArray();
    if (!S.textTableReady || S.textTable.count == 0) return true;
    int count = 0;
    char **array = stringListToArray(&S.textTable, &count);
    if (!array) {
        deleteStringList(&S.textTable);
        return false;
    }
    S.texts = array;
    S.textCount = count;
    return true;
}

int32_t event_text_count() {
    InputState &S = inputState();
    // Counts the array once it exists and the list before that; both include the reserved empty
    // entry.
    if (S.texts) return S.textCount;
    return S.textTableReady ? static_cast<int32_t>(S.textTable.count) : 0;
}

void reset_event_texts() {
    InputState &S = inputState();
    freeArray();
    // Empties the list before ensureTable, which initializes it only if that has not happened yet.
    if (S.textTableReady) deleteStringList(&S.textTable);
    ensureTable(S);
}
