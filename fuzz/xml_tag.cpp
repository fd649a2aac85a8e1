// The small XML reader on arbitrary UTF-16 text (pairs of input bytes).
#include "foundation/XMLTag.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    XMLTag root;
    if (root.Parse(text.c_str()) == 1) {
        for (const XMLTag* child : root.GetChildren()) {
            if (XMLObject* id = child->FindAttribute(u"id")) {
                (void)id->GetValue();
            }
        }
    }
    // The parameter reader's own steps, which leave a failed tree to clear.
    XMLTag again;
    if (again.ParseContent(XMLTag::SkipDeclaration(text.c_str())) == 0) {
        again.Clear();
    }
    return 0;
}
