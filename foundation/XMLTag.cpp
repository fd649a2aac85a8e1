/*
 * Reads a UTF-16 document into a tree of tags in one forward pass. Parse drops the old content and
 * passes the text behind the byte order mark and declaration to ParseContent, which pulls one
 * token at a time from NextToken, asks it for its kind and builds the tree with a stack of open
 * tags. ParseTagHead splits the inside of a tag into name and attributes. Characters are collected
 * in a TokenString, which decodes entities where the caller asks for it. A tag owns its attributes
 * and children, so Clear can undo a failed parse.
 */
#include "foundation/XMLTag.h"

#include <cstdlib>
#include <cstring>

namespace {

// Counted in UTF-16 units including the terminator, so each new buffer takes 20000 bytes.
constexpr uint32_t kInitialCapacity = 10000;

bool IsWhitespace(char16_t ch) {
    return ch == 9 || ch == 10 || ch == 13 || ch == 32;
}

// Characters that make ParseTagHead fail when they stand in a tag or attribute name. Quoted values
// are not tested with this.
bool IsRefused(char16_t ch) {
    return ch == u'<' || ch == u'>' || ch == u'"' || ch == u'\'' || ch == u'&';
}

struct Entity {
    const char16_t* text;
    uint32_t length;
    char16_t ch;
};

// Lengths run from 4 to 6: AppendChar starts comparing at 4 characters and gives up at 6, so a
// longer entity needs that limit and the size of entity_ changed too.
constexpr Entity kEntities[] = {
    {u"&lt;", 4, u'<'},   {u"&gt;", 4, u'>'}, {u"&amp;", 5, u'&'}, {u"&apos;", 6, u'\''},
    {u"&quot;", 6, u'"'}, {u"&#10;", 5, 10},  {u"&#13;", 5, 13},   {u"&#9;", 4, 9},
};

// A text shorter than the prefix fails at its own terminator, so nothing behind it is read.
bool StartsWith(const char16_t* text, const char16_t* prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- TokenString ----

TokenString::TokenString()
    : buffer_(static_cast<char16_t*>(std::malloc(kInitialCapacity * sizeof(char16_t)))),
      capacity_(kInitialCapacity) {
    if (buffer_ == nullptr) {
        std::abort();  // out of memory ends the program
    }
    buffer_[0] = 0;
}

TokenString::~TokenString() {
    std::free(buffer_);
}

void TokenString::Clear() {
    length_ = 0;
    buffer_[0] = 0;
    std::memset(entity_, 0, sizeof entity_);
    entityLength_ = 0;
    collecting_ = false;
}

void TokenString::Append(char16_t ch) {
    // Keeps room for the character and the terminator: with capacity 10000 the buffer doubles once
    // length_ is 9999.
    if (length_ + 1 >= capacity_) {
        uint32_t grown = capacity_ * 2;
        auto* bigger = static_cast<char16_t*>(std::realloc(buffer_, grown * sizeof(char16_t)));
        if (bigger == nullptr) {
            std::abort();
        }
        buffer_ = bigger;
        capacity_ = grown;
    }
    buffer_[length_++] = ch;
    buffer_[length_] = 0;
}

// Raw characters go straight into the buffer. Otherwise an '&' starts collecting, and what follows
// is held back until it matches an entity or reaches 6 characters. "&lt;" matches at its fourth
// character and becomes '<'; "&foo;b" matches nothing and is put back unchanged at the sixth.
void TokenString::AppendChar(char16_t ch, bool raw) {
    if (raw || (ch != u'&' && !collecting_)) {
        Append(ch);
        return;
    }
    // A match or the flush below empties entity_ at 6 characters at the latest, so these and the
    // terminator fit its 8 places.
    entity_[entityLength_++] = ch;
    entity_[entityLength_] = 0;
    collecting_ = true;
    if (entityLength_ < 4) {
        return;
    }
    for (const Entity& entity : kEntities) {
        if (entity.length <= entityLength_ &&
            std::memcmp(entity_, entity.text, entity.length * 2) == 0 &&
            entity.length == entityLength_) {
            std::memset(entity_, 0, sizeof entity_);
            entityLength_ = 0;
            collecting_ = false;
            Append(entity.ch);
            return;
        }
    }
    if (entityLength_ >= 6) {
        FlushEntity();
    }
}

void TokenString::FlushEntity() {
    for (uint32_t i = 0; i < entityLength_; ++i) {
        Append(entity_[i]);
    }
    // Without this reset the next plain character would still be taken as part of an entity.
    std::memset(entity_, 0, sizeof entity_);
    entityLength_ = 0;
    collecting_ = false;
}

const char16_t* TokenString::TrimRight() {
    while (length_ > 0 && IsWhitespace(buffer_[length_ - 1])) {
        buffer_[--length_] = 0;
    }
    return buffer_;
}

// ---- Token ----

void XMLTag::Token::Clear() {
    TokenString::Clear();
    // GetKind caches its answer, so a reused token would otherwise report the kind of the one
    // before.
    kind_ = TokenKind::None;
}

// Works on the text without its angle brackets: "</a>" arrives as "/a" and "<a/>" as "a/". The
// leading '/' is tested before the trailing one, so "/a/" counts as an end tag.
TokenKind XMLTag::Token::GetKind() {
    if (kind_ != TokenKind::None) {
        return kind_;
    }
    const char16_t* chars = GetBuffer();
    uint32_t n = GetLength();
    if (firstChar != u'<') {
        kind_ = TokenKind::Text;
    } else if (n > 5 && StartsWith(chars, u"!--") && chars[n - 2] == u'-' && chars[n - 1] == u'-') {
        kind_ = TokenKind::Comment;
    } else if (n > 1 && chars[0] == u'/') {
        kind_ = TokenKind::EndTag;
    } else if (n > 1 && chars[n - 1] == u'/') {
        kind_ = TokenKind::EmptyElementTag;
    } else {
        kind_ = TokenKind::StartTag;
    }
    return kind_;
}

// ---- XMLTag ----

XMLTag::XMLTag(XMLTag* parent) : parent_(parent) {}

XMLTag::~XMLTag() {
    Clear();
}

// Leaves parent_ alone, so a tag keeps its link upwards when it is emptied or parsed again.
void XMLTag::Clear() {
    for (XMLAttribute* attribute : attributes_) {
        delete attribute;
    }
    attributes_.clear();
    // Deep documents are freed without recursion: every descendant's children
    // are moved onto one work list before it is deleted.
    std::vector<XMLTag*> pending;
    pending.swap(children_);
    while (!pending.empty()) {
        XMLTag* tag = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), tag->children_.begin(), tag->children_.end());
        // The children are on the work list now; left here, the destructor of tag would delete
        // them as well.
        tag->children_.clear();
        delete tag;
    }
    name_.clear();
    value_.clear();
}

// Returns the first exact match. ParseTagHead accepts repeated names, so a later duplicate is
// listed by GetAttributes but not found here. The result is valid until the tag is cleared.
XMLObject* XMLTag::FindAttribute(const char16_t* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (XMLAttribute* attribute : attributes_) {
        if (attribute->name_ == name) {
            return attribute;
        }
    }
    return nullptr;
}

// Takes ownership: child must be non-null, made with new and not held by another tag, since Clear
// deletes it.
void XMLTag::AddChild(XMLTag* child) {
    children_.push_back(child);
    child->parent_ = this;
}

void XMLTag::AddAttribute(XMLAttribute* attribute) {
    attributes_.push_back(attribute);
}

const char16_t* XMLTag::SkipWhitespace(const char16_t* position) {
    while (IsWhitespace(*position)) {
        ++position;
    }
    return position;
}

// A declaration without '>' runs to the terminator, which ParseContent then rejects as an empty
// document.
const char16_t* XMLTag::SkipDeclaration(const char16_t* text) {
    const char16_t* position = SkipWhitespace(text);
    if (*position == 0 || !StartsWith(position, u"<?xml")) {
        return position;
    }
    while (*position != 0 && *position != u'>') {
        ++position;
    }
    return *position == u'>' ? position + 1 : position;
}

// Blanks before a token are skipped, so whitespace between tags gives no text token, and text
// loses its leading blanks but keeps the trailing ones. A tag ends at the first '>', even inside
// quotes, so a value has to write it as "&gt;".
const char16_t* XMLTag::NextToken(const char16_t* position, Token& token) {
    position = SkipWhitespace(position);
    if (*position == 0) {
        token.Clear();  // nothing read: the kind stays 0, which no caller accepts
        return position;
    }
    token.Clear();
    token.firstChar = *position;
    if (*position == u'<') {
        for (++position; *position != u'>'; ++position) {
            if (*position == 0) {
                return nullptr;
            }
            // Kept raw, since decoding "&quot;" here would put a quote into a value before
            // ParseTagHead has found where the value ends.
            token.AppendChar(*position, true);
        }
        // Skipping ahead lets ParseContent see the end of the text when nothing but blanks follows
        // the last tag.
        return SkipWhitespace(position + 1);
    }
    for (; *position != u'<'; ++position) {
        if (*position == 0) {
            return nullptr;
        }
        token.AppendChar(*position, false);
    }
    // An entity left unfinished by the '<' is text, not something to drop.
    token.FlushEntity();
    return position;
}

int XMLTag::Parse(const char16_t* text) {
    Clear();
    if (text == nullptr) {
        return 0;
    }
    // The mark is not whitespace to this reader; left in place it would count as text before the
    // root and fail the parse.
    if (*text == 0xFEFF) {
        ++text;
    }
    int result = ParseContent(SkipDeclaration(text));
    if (result == 0) {
        Clear();
    }
    return result;
}

// For "<a>x<b/>y</a>" the root a is pushed on open, "x" goes to its value, b becomes its child
// without being pushed, "y" makes the value "xy", and the end tag empties the stack.
int XMLTag::ParseContent(const char16_t* position) {
    if (position == nullptr) {
        return 0;
    }
    position = SkipWhitespace(position);
    if (*position == 0) {
        return 0;
    }
    Token token;
    std::vector<XMLTag*> open;
    // The tag that receives content: this until the root's head is read, then the innermost open
    // tag, and null once the root is closed. Null makes further tags and text fail, while comments
    // still pass.
    XMLTag* current = this;
    bool rootRead = false;
    for (;;) {
        position = NextToken(position, token);
        if (position == nullptr) {
            return 0;
        }
        switch (token.GetKind()) {
            case TokenKind::Comment:
                break;
            case TokenKind::StartTag: {
                if (current == nullptr) {
                    return 0;
                }
                if (!rootRead) {
                    if (!ParseTagHead(token.GetBuffer(), token.GetLength())) {
                        return 0;
                    }
                    open.push_back(this);
                    rootRead = true;
                    break;
                }
                auto* child = new XMLTag(nullptr);
                if (!child->ParseTagHead(token.GetBuffer(), token.GetLength())) {
                    // Not attached to a parent yet, so nothing else would free it.
                    delete child;
                    return 0;
                }
                current->AddChild(child);
                open.push_back(child);
                current = child;
                break;
            }
            case TokenKind::EmptyElementTag: {
                if (current == nullptr) {
                    return 0;
                }
                if (!rootRead) {
                    if (!ParseTagHead(token.GetBuffer(), token.GetLength())) {
                        return 0;
                    }
                    rootRead = true;
                    current = nullptr;  // the document is complete
                    break;
                }
                auto* child = new XMLTag(current);
                if (!child->ParseTagHead(token.GetBuffer(), token.GetLength())) {
                    delete child;
                    return 0;
                }
                current->AddChild(child);
                break;
            }
            case TokenKind::EndTag: {
                if (open.empty() || current == nullptr) {
                    return 0;
                }
                // Lets "</a >" match; a blank after the '/' is not removed, so "</ a>" fails.
                token.TrimRight();
                // The + 1 steps over the '/'. The name must be that of the innermost open tag, so
                // "<a><b></a>" fails.
                if (current->name_ !=
                    std::u16string_view(token.GetBuffer() + 1, token.GetLength() - 1)) {
                    return 0;
                }
                open.pop_back();
                current = open.empty() ? nullptr : open.back();
                break;
            }
            case TokenKind::Text:
                if (current == nullptr || !rootRead) {
                    return 0;
                }
                // Pieces of one text split by child elements are joined.
                current->value_.append(token.GetBuffer(), token.GetLength());
                break;
            default:
                return 0;
        }
        // The text is used up; a tag still open, as in "<a><b></b>", fails the parse.
        if (*position == 0) {
            if (!open.empty()) {
                return 0;
            }
            break;
        }
    }
    // A document made of comments alone ends here without a root.
    return rootRead ? 1 : 0;
}

// Reads the name up to a blank or '/', then attributes as name, '=' and quoted value, with blanks
// allowed around the '='. From a x="1&lt;2" the tag gets the name a and an attribute x with the
// value 1<2.
int XMLTag::ParseTagHead(const char16_t* head, uint32_t length) {
    const char16_t* end = head + length;
    const char16_t* p = head;
    while (p < end && IsWhitespace(*p)) {
        ++p;
    }
    TokenString collected;
    while (p < end && !IsWhitespace(*p) && *p != u'/') {
        if (IsRefused(*p)) {
            return 0;
        }
        collected.AppendChar(*p, true);
        ++p;
    }
    if (collected.GetLength() == 0) {
        return 0;
    }
    name_.assign(collected.GetBuffer(), collected.GetLength());
    if (p >= end || !IsWhitespace(*p)) {
        return 1;
    }
    auto skip = [&]() {
        while (p < end && IsWhitespace(*p)) {
            ++p;
        }
    };
    skip();
    collected.Clear();
    // A '/' inside a value does not end this loop, because the value loop below consumes it.
    while (p < end && *p != u'/') {
        char16_t ch = *p;
        if (IsRefused(ch)) {
            return 0;
        }
        if ((IsWhitespace(ch) || ch == u'=') && collected.GetLength() > 0) {
            auto* attribute = new XMLAttribute;
            // Attached before its value is read, so that a failure further down leaves it to the
            // tag's Clear instead of leaking it.
            AddAttribute(attribute);
            attribute->name_.assign(collected.GetBuffer(), collected.GetLength());
            skip();
            if (p >= end || *p != u'=') {
                return 0;
            }
            ++p;
            skip();
            if (p >= end || *p != u'"') {
                return 0;
            }
            collected.Clear();
            for (++p; p < end && *p != u'"'; ++p) {
                collected.AppendChar(*p, false);
            }
            if (p >= end) {
                return 0;
            }
            // A value may end in an unfinished entity: "a&lt" keeps all its characters.
            collected.FlushEntity();
            attribute->value_.assign(collected.GetBuffer(), collected.GetLength());
            collected.Clear();
            ++p;
            skip();
            continue;
        }
        collected.AppendChar(ch, true);
        ++p;
    }
    return 1;
}
