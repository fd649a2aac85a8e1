#pragma once
// Translation of user-visible texts through a table held in a DOM document.
// Nothing loads a table, so every text passes through unchanged.
#include "foundation/ZENTO_CCriticalSection.h"
#include "foundation/ZENTO_CXML.h"

class ZENTO_CTranslate : public ZENTO_CXML {
public:
    ZENTO_CTranslate() = default;
    ~ZENTO_CTranslate() override = default;

    // The program's one translator.
    static ZENTO_CTranslate& GetInstance();

    // The translation in the current language, or the text itself.
    ZENTO_CString Translate(ZENTO_CString text, ZENTO_CString unused = ZENTO_CString());
    void LoadFromText(const ZENTO_CString& language, const ZENTO_CString& xml);
    void LoadFromFile(const ZENTO_CString& language, const ZENTO_CString& fileName);
    ZENTO_CString GetLanguage() const { return language_; }
    void SetLanguage(const ZENTO_CString& language) { language_ = language; }
    // Removes from every entry the children that are not the current language.
    bool PruneOtherLanguages();
    bool SaveLanguageOnly(const ZENTO_CString& fileName);
    // '_' is a blank; '\n', '\r' and '\' before any other character are escapes.
    static ZENTO_CString UnescapeText(const ZENTO_CString& stored);
    // The table key of a text: "crc" and the CRC of its blank-to-'_' form.
    static ZENTO_CString KeyOf(const ZENTO_CString& text);

private:
    ZENTO_CString language_;
    ZENTO_CCriticalSection lock_;
};
