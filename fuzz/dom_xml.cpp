// The DOM document's text load and a walk over whatever it built.
#include "foundation/ZENTO_CTranslate.h"
#include "foundation/ZENTO_CXML.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Raw bytes become UTF-16 text for a language load, and the resulting tree is visited first by an
// XPath query, then by descent through first children, before PruneOtherLanguages runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An odd last byte is dropped: 5 input bytes give 2 units, so 4 bytes are copied.
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    ZENTO_CTranslate xml;
    xml.LoadFromText(u"ru", ZENTO_CString(text));
    (void)xml.Translate(u"Other");
    if (xml.SelectDocumentNodes(u"//*") == 0) {
        for (int i = 0; i < xml.GetNodeListLength() && i < 64; ++i) {
            xml.SetCurrentNode(xml.GetNodeListItem(i));
            (void)xml.GetNodeName();
            (void)xml.GetAttributeText(u"id");
        }
    }
    xml.SetCurrentNode(nullptr);
    for (int step = 0; step < 16 && xml.MoveToFirstChild() == 0; ++step) {
        (void)xml.GetNodeText();
    }
    xml.PruneOtherLanguages();
    return 0;
}
