#pragma once
// A small XML reader: one root element with nested elements, double-quoted
// attributes, text, comments and one leading declaration; eight character
// entities. Anything outside that grammar makes the parse fail.
#include <cstdint>
#include <string>
#include <vector>

class XMLObject {
public:
    virtual ~XMLObject() = default;
    std::u16string GetName() const { return name_; }
    std::u16string GetValue() const { return value_; }
    void SetName(const char16_t* name) { name_ = name != nullptr ? name : u""; }
    void SetValue(const char16_t* value) { value_ = value != nullptr ? value : u""; }

protected:
    std::u16string name_;
    std::u16string value_;
    friend class XMLTag;
};

class XMLAttribute : public XMLObject {};

enum class TokenKind : int32_t {
    None = 0,
    EmptyElementTag = 1,
    StartTag = 2,
    EndTag = 3,
    Text = 4,
    Comment = 5,
};

// The growable buffer one token is collected in, with the state of an entity
// being decoded.
class TokenString {
public:
    TokenString();
    virtual ~TokenString();
    TokenString(const TokenString&) = delete;
    TokenString& operator=(const TokenString&) = delete;

    virtual void Clear();
    void AppendChar(char16_t ch, bool raw);
    // Appends the entity characters collected so far as they stand.
    void FlushEntity();
    const char16_t* TrimRight();
    const char16_t* GetBuffer() const { return buffer_; }
    uint32_t GetLength() const { return length_; }

private:
    void Append(char16_t ch);

    char16_t* buffer_;
    uint32_t capacity_;
    uint32_t length_ = 0;
    char16_t entity_[8] = {};
    uint32_t entityLength_ = 0;
    bool collecting_ = false;
};

class XMLTag : public XMLObject {
public:
    class Token : public TokenString {
    public:
        void Clear() override;
        TokenKind GetKind();
        char16_t firstChar = 0;

    private:
        TokenKind kind_ = TokenKind::None;
    };

    explicit XMLTag(XMLTag* parent = nullptr);
    ~XMLTag() override;
    XMLTag(const XMLTag&) = delete;
    XMLTag& operator=(const XMLTag&) = delete;

    // 1 when the whole document parsed into this tag; 0 leaves it empty.
    int Parse(const char16_t* text);
    static const char16_t* SkipDeclaration(const char16_t* text);
    // 1 or 0; a failure leaves what was built so far for the caller to clear.
    int ParseContent(const char16_t* position);
    void Clear();

    XMLObject* FindAttribute(const char16_t* name) const;
    const std::vector<XMLTag*>& GetChildren() const { return children_; }
    const std::vector<XMLAttribute*>& GetAttributes() const { return attributes_; }
    XMLTag* GetParent() const { return parent_; }
    void AddChild(XMLTag* child);
    void AddAttribute(XMLAttribute* attribute);
    void SetParent(XMLTag* parent) { parent_ = parent; }

    static const char16_t* SkipWhitespace(const char16_t* position);
    // Position after the token, or null when the text ends inside it.
    static const char16_t* NextToken(const char16_t* position, Token& token);
    int ParseTagHead(const char16_t* head, uint32_t length);

private:
    std::vector<XMLAttribute*> attributes_;
    std::vector<XMLTag*> children_;
    XMLTag* parent_;
};
