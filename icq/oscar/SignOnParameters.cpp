/*
 * Turns the sign-on XML text into the login request's settings. The root's attributes replace the
 * built-in client text and salt, and its children are turned into TLV fields in document order. A
 * child that lacks an attribute or has an unknown value type is skipped without failing the rest.
 */
#include "icq/oscar/SignOnParameters.h"

#include <cstdint>

#include "foundation/Base64.h"
#include "foundation/XMLTag.h"

namespace {

namespace ValueType {
constexpr int UInt16 = 1;
constexpr int UInt32 = 2;
constexpr int Text = 3;
constexpr int Base64 = 4;
}  // namespace ValueType

// The decimal number at the start of text (an optional sign, then digits),
// kept to its low 32 bits, which are all any field uses; 0 without digits.
std::uint32_t LowBitsOfDecimal(const std::u16string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        negative = text[at] == u'-';
        ++at;
    }
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        // Unsigned arithmetic wraps by definition: "4294967297" gives 1, and "-1" gives
        // 0xFFFFFFFF, which a 16-bit field then cuts to 0xFFFF.
        value = value * 10 + static_cast<std::uint32_t>(text[at] - u'0');
    }
    return negative ? 0u - value : value;
}

std::string Ansi(const std::u16string& text) {
    ZENTO_CString wide(text);
    return wide.ToMultiByte(0);
}

// The decoded bytes; none for a text outside the alphabet.
OscarBytes DecodeBase64(const std::u16string& text) {
    std::string ascii;
    for (char16_t c : text) {
        // Without this check the cast could turn a foreign character into a valid one: U+0141
        // would become 'A'.
        if (c > 0x7F) {
            return {};
        }
        ascii.push_back(static_cast<char>(c));
    }
    // Four characters give three bytes, and the extra 3 leave room for an incomplete last group:
    // 10 characters reserve 9 bytes.
    OscarBytes decoded(ascii.size() / 4 * 3 + 3, 0);
    int count =
        Base64Decode(ascii.data(), static_cast<int>(ascii.size()), decoded.data(), decoded.size());
    decoded.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return decoded;
}

// The field one child names, appended when it names a whole one.
void AddField(const XMLTag& child, ZENTO_CVector<TLVField>& fields) {
    XMLObject* id = child.FindAttribute(u"param_id");
    XMLObject* kind = child.FindAttribute(u"value_type");
    XMLObject* value = child.FindAttribute(u"value");
    if (id == nullptr || kind == nullptr || value == nullptr) {
        return;
    }
    // The id is kept to 16 bits, so "65537" names type 1.
    auto type = static_cast<std::uint16_t>(LowBitsOfDecimal(id->GetValue()));
    std::u16string text = value->GetValue();
    switch (static_cast<int>(LowBitsOfDecimal(kind->GetValue()))) {
        case ValueType::UInt16:
            fields.push_back(TLVField(static_cast<std::uint16_t>(LowBitsOfDecimal(text)), type));
            break;
        case ValueType::UInt32:
            fields.push_back(TLVField(LowBitsOfDecimal(text), type));
            break;
        case ValueType::Text:
            fields.push_back(TLVField(Ansi(text), type));
            break;
        case ValueType::Base64: {
            OscarBytes bytes = DecodeBase64(text);
            // A text that decodes to nothing adds no field, whereas an empty value of the Text
            // kind still adds one.
            if (!bytes.empty()) {
                fields.push_back(TLVField(&bytes, type));
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

SignOnParameters ReadSignOnParameters(const ZENTO_CString& text) {
    SignOnParameters parameters;
    XMLTag root;
    // Returns before present is set, which tells the caller to keep the built-in fields.
    if (text.IsEmpty() || !root.Parse(text.GetText())) {
        return parameters;
    }
    parameters.present = true;
    // An absent attribute keeps the default text; one that is there replaces it, even with an
    // empty value.
    if (XMLObject* client = root.FindAttribute(u"connect_client_string")) {
        parameters.clientText = Ansi(client->GetValue());
    }
    if (XMLObject* salt = root.FindAttribute(u"connect_salt_string")) {
        parameters.salt = Ansi(salt->GetValue());
    }
    for (const XMLTag* child : root.GetChildren()) {
        AddField(*child, parameters.fields);
    }
    return parameters;
}
