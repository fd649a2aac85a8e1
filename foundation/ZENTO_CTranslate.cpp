/*
 * Looks up texts in an XML table whose entries are found by a checksum id and hold one child
 * element per language. Translate turns a text into its key, selects the entry, steps to the child
 * named after the current language and unescapes what is stored there. Lookups and loads move or
 * replace the same document and current node, so they take the same lock. Pruning cuts the loaded
 * table down to the current language before it is saved.
 */
#include "foundation/ZENTO_CTranslate.h"

#include "platform/CodePage.h"

#include <libxml/tree.h>

#include <vector>

ZENTO_CTranslate& ZENTO_CTranslate::GetInstance() {
    static ZENTO_CTranslate translator;
    return translator;
}

// With a single-byte code page, "Save as" becomes "Save_as": 7 units, 14 bytes of storage, and the
// CRC runs over the first 7 bytes. Table ids must be computed the same way to be found.
ZENTO_CString ZENTO_CTranslate::KeyOf(const ZENTO_CString& text) {
    ZENTO_CString keyed = text;
    keyed.Replace(u" ", u"_");
    // The key covers as many bytes of the UTF-16 storage as the text takes in
    // the ANSI code page: the first half for the single-byte texts in use.
    int ansiBytes = keyed.GetLength() == 0
                        ? 0
                        : platform::WideCharToMultiByte(platform::CP_ACP, keyed.GetText(),
                                                        keyed.GetLength(), nullptr, 0);
    // A failed conversion, or a code page needing more than two bytes per unit, must not take the
    // CRC past the end of the characters.
    if (ansiBytes < 0 || ansiBytes > keyed.GetByteLength()) {
        ansiBytes = keyed.GetByteLength();
    }
    uint32_t crc = CRC32Update(keyed.GetText(), static_cast<size_t>(ansiBytes), 0);
    ZENTO_CString key;
    key.Format(u"crc%u", crc);
    return key;
}

ZENTO_CString ZENTO_CTranslate::Translate(ZENTO_CString text, ZENTO_CString unused) {
    (void)unused;
    if (!HasDocument()) {
        return text;
    }
    ZENTO_CAutoCriticalSection guard(&lock_);
    ZENTO_CString result = text;
    if (SelectNodeById(KeyOf(text)) != 0) {
        return result;
    }
    SelectChild(language_);
    if (!HasCurrentNode()) {
        return result;
    }
    // An empty translation counts as absent, so the caller still gets the original text.
    ZENTO_CString stored = GetNodeText();
    if (stored.GetLength() > 0) {
        result = UnescapeText(stored);
    }
    return result;
}

void ZENTO_CTranslate::LoadFromText(const ZENTO_CString& language, const ZENTO_CString& xml) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    if (!HasDocument()) {
        CreateParser();
    }
    language_ = language;
    LoadXml(xml);
}

void ZENTO_CTranslate::LoadFromFile(const ZENTO_CString& language, const ZENTO_CString& fileName) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    CreateParser();
    language_ = language;
    LoadFile(fileName);
}

ZENTO_CString ZENTO_CTranslate::UnescapeText(const ZENTO_CString& stored) {
    ZENTO_CString out;
    const char16_t* at = stored.GetText();
    for (int i = 0; i < stored.GetLength(); ++i) {
        char16_t ch = at[i];
        if (ch == u'_') {
            out.AppendChar(u' ');
        } else if (ch == u'\\') {
            // A lone backslash at the end is dropped.
            if (++i >= stored.GetLength()) {
                break;
            }
            char16_t next = at[i];
            out.AppendChar(next == u'n' ? u'\n' : next == u'r' ? u'\r' : next);
        } else {
            out.AppendChar(ch);
        }
    }
    return out;
}

bool ZENTO_CTranslate::PruneOtherLanguages() {
    if (!HasDocument() || SelectNode(u"/strings") != 0) {
        return false;
    }
    Node* strings = GetCurrentNode();
    if (strings->children == nullptr) {
        return false;
    }
    for (Node* entry = strings->children; entry != nullptr; entry = entry->next) {
        // Removal waits until the walk is over, because the loop still needs each child's next
        // link.
        std::vector<Node*> others;
        for (Node* child = entry->children; child != nullptr; child = child->next) {
            SetCurrentNode(child);
            if (GetNodeName() != language_) {
                others.push_back(child);
            }
        }
        for (Node* child : others) {
            SetCurrentNode(child);
            if (RemoveCurrentNode() != 0) {
                return false;
            }
        }
    }
    SetCurrentNode(strings);
    return true;
}

// The pruning stays in the loaded document, so the other languages can't be looked up afterwards
// without another load.
bool ZENTO_CTranslate::SaveLanguageOnly(const ZENTO_CString& fileName) {
    bool pruned = PruneOtherLanguages();
    if (pruned) {
        SaveFile(fileName);
    }
    return pruned;
}
