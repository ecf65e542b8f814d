/*
 * Parses a language text line by line into a tree of plain values and objects, then serves the
 * "Strings" section by key. Load splits the text into lines, ParseLine handles each against a
 * stack of open sections, object_child and append_child reuse or create children, and parse_value
 * turns a right-hand side into the variant. Any failure clears the whole tree.
 */
#include "common/langtree.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/hex.h"

namespace {

bool is_name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What may follow a section name or an unquoted value.
bool is_value_end(char c) { return c == 0 || is_blank(c) || c == ';'; }

char *skip_blanks(char *s)
{
    while (is_blank(*s))
        ++s;
    return s;
}

char *name_end(char *s)
{
    while (is_name_char(*s))
        ++s;
    return s;
}

// Takes ownership of child: it is appended, or deleted when the array refuses it, so after a null
// return the caller must not use it.
VortaMultiProperty *append_child(VortaMultiObj *parent, VortaMultiProperty *child, const std::string &name)
{
    child->name.AssignText(name.c_str());
    if (!parent->children.Add(child)) {
        delete child;
        return nullptr;
    }
    return child;
}

// The child object called name of parent: an existing object, or a new one. Null when the name
// belongs to a plain value.
VortaMultiObj *object_child(VortaMultiObj *parent, const std::string &name)
{
    // An existing name returns the same object, which is how ":+Name" reopens a section and "a.b"
    // and "a.c" share a.
    if (VortaMultiProperty *found = parent->FindChild(name.c_str()))
        return found->isObject ? static_cast<VortaMultiObj *>(found) : nullptr;
    VortaMultiObj *obj = name == "Columns" ? new VortaMultiColumns : new VortaMultiObj;
    return static_cast<VortaMultiObj *>(append_child(parent, obj, name));
}

// Parses the value part of an assignment; false when the value does not parse.
bool parse_value(char *s, VortaMultiProperty::Value &out)
{
    if (*s == '"' || *s == '\'') {
        const char quote = *s;
        char *close = s + 1;
        // The closing quote is the first matching quote not preceded by a backslash, so 'it\'s' is
        // one text.
        while (*close && !(*close == quote && close[-1] != '\\'))
            ++close;
        if (!*close)
            return false;
        std::string text;
        for (char *p = s + 1; p < close; ++p) {
            if (*p != '\\') {
                text += *p;
                continue;
            }
            if (++p == close)
                break;  // a backslash at the very end is dropped
            switch (*p) {
            case 'n':
            case 'N':
                text += '\n';
                break;
            case 'r':
            case 'R':
                text += '\r';
                break;
            default:
                text += *p;
                break;
            }
        }
        out = std::move(text);
        return true;
    }

    // An unquoted value is one run of name characters, optionally a dot and a second run; an empty
    // value passes too and becomes the integer 0.
    char *whole = name_end(s);
    char *dot = nullptr;
    char *end = whole;
    if (*whole == '.') {
        dot = whole;
        end = name_end(whole + 1);
    }
    if (!is_value_end(*end))
        return false;

    if (dot) {
        // Only digits may surround the dot, so "1.5e3" fails.
        for (char *p = s; p < end; ++p)
            if (p != dot && !is_digit(*p))
                return false;
        double d = 0.0;
        if (end - s > 1) {
            // from_chars does not follow the process locale, which a toolkit may have changed.
            auto r = std::from_chars(s, end, d, std::chars_format::fixed);
            // Overflow or underflow: a non-zero digit before the dot gives HUGE_VAL, else (a tiny
            // fraction) 0.0.
            if (r.ec == std::errc::result_out_of_range) {
                d = 0.0;
                for (char *p = s; p < dot; ++p)
                    if (*p != '0')
                        d = HUGE_VAL;
            } else if (r.ec != std::errc() || r.ptr != end) {
                return false;
            }
        }
        out = d;
        return true;
    }

    uint32_t v = 0;  // 32-bit arithmetic that wraps, for hexadecimal and decimal alike
    if (end - s >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (char *p = s + 2; p < end; ++p) {
            const int h = hex_digit(*p);
            if (h < 0)
                return false;
            v = (v << 4) | static_cast<uint32_t>(h);
        }
    } else {
        for (char *p = s; p < end; ++p) {
            if (!is_digit(*p))
                return false;
            v = v * 10u + static_cast<uint32_t>(*p - '0');
        }
    }
    // The wrapped bits read as signed: "4294967295" and "0xFFFFFFFF" both give -1.
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

std::string VortaMultiProperty::ValueText() const
{
    if (const auto *text = std::get_if<std::string>(&value))
        return *text;
    if (const auto *i = std::get_if<int32_t>(&value))
        return std::to_string(*i);
    if (const auto *d = std::get_if<double>(&value)) {
        // Fifteen significant digits in the shorter of fixed and exponent form; the exponent
        // written as "E20" / "E-5".
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::general, 15);
        std::string s(buf, r.ptr);
        // 1e20 comes out as "1e+20" and becomes "1E20"; 1e-5 comes out as "1e-05" and becomes
        // "1E-5".
        const size_t e = s.find('e');
        if (e != std::string::npos) {
            std::string mantissa = s.substr(0, e), exp = s.substr(e + 1);
            const bool negative = !exp.empty() && exp[0] == '-';
            if (!exp.empty() && (exp[0] == '-' || exp[0] == '+'))
                exp.erase(0, 1);
            exp.erase(0, exp.find_first_not_of('0'));
            s = mantissa + "E" + (negative ? "-" : "") + exp;
        }
        return s;
    }
    return std::string();
}

VortaMultiProperty *VortaMultiObj::FindChild(const char *name) const
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < children.count; ++i)
        if (std::strcmp(children[i]->name.c_str(), name) == 0)
            return children[i];
    return nullptr;
}

void VortaMultiObj::ClearChildren()
{
    for (int32_t i = 0; i < children.count; ++i)
        delete children[i];
    children.Clear();
}

void VortaMultiLanguage::Clear()
{
    // strings points into the children, so it is cleared before they are deleted.
    strings = nullptr;
    ClearChildren();
}

bool VortaMultiLanguage::ParseLine(char *line, _Array<VortaMultiObj *> &stack)
{
    char *s = skip_blanks(line);
    if (*s == 0 || *s == ';')
        return true;
    // Statements apply to the innermost open section, or to the root when none is open.
    VortaMultiObj *current = stack.count > 0 ? stack[stack.count - 1] : this;

    if (*s == ':') {
        if (s[1] == '-') {
            if (stack.count == 0)
                return false;
            stack.RemoveAt(stack.count - 1);
            return true;
        }
        if (s[1] != '+')
            return false;
        // Blanks may follow "+"; the character after the name must be a blank, ';' or the line
        // end.
        char *name = skip_blanks(s + 2);
        char *end = name_end(name);
        if (end == name || !is_value_end(*end))
            return false;
        VortaMultiObj *section = object_child(current, std::string(name, end));
        return section && stack.Add(section);
    }

    if (!is_name_char(*s))
        return false;
    VortaMultiObj *obj = current;
    for (;;) {
        char *end = name_end(s);
        if (end == s)
            return false;  // an empty name in the path ("a..b", "a.")
        std::string name(s, end);
        // Each dotted part finds or creates an object: "a.b.c = 1" reaches a, then a.b, and
        // assigns c there.
        if (*end == '.') {
            obj = object_child(obj, name);
            if (!obj)
                return false;
            s = end + 1;
            continue;
        }
        VortaMultiProperty *target = obj->FindChild(name.c_str());
        if (target && target->isObject)
            return false;
        char *p = skip_blanks(end);
        if (*p != '=')
            return false;
        VortaMultiProperty::Value value;
        if (!parse_value(skip_blanks(p + 1), value))
            return false;
        // A new property is appended only once its value has parsed; an existing plain value is
        // replaced in place.
        if (!target)
            target = append_child(obj, new VortaMultiProperty, name);
        if (!target)
            return false;
        target->value = std::move(value);
        return true;
    }
}

int VortaMultiLanguage::Load(char *text)
{
    Clear();
    _Array<VortaMultiObj *> stack(512);
    lineNumber = 1;
    errorCode = ErrorNone;
    if (!text)
        return 1;
    // Lines split at carriage returns while one remains, then at line feeds; a run of line feeds
    // after the end character belongs to that line end.
    bool crLeft = true;
    char *p = text;
    for (;;) {
        // Lines end at CR until a search finds none, then at LF: "a=1\r\nb=2\n" gives "a=1", "b=2"
        // and a last empty line.
        char *end = crLeft ? std::strchr(p, '\r') : nullptr;
        if (!end) {
            crLeft = false;
            end = std::strchr(p, '\n');
        }
        if (end)
            *end = 0;
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // A line over 4096 characters fails the whole load.
        if (length > MaxLineLength) {
            errorCode = ErrorLineTooLong;
            Clear();
            return 0;
        }
        // Set before parsing, so a failing line leaves ErrorSyntax with its lineNumber.
        errorCode = ErrorSyntax;
        if (!ParseLine(p, stack)) {
            Clear();
            return 0;
        }
        errorCode = ErrorNone;
        if (!end)
            break;
        p = end + 1;
        // The LF of a CR LF pair, and any further LFs, are skipped without counting a line.
        while (*p == '\n')
            ++p;
        ++lineNumber;
    }
    // Only a top-level "Strings" object serves GetString; a plain value of that name leaves
    // strings null.
    VortaMultiProperty *s = FindChild("Strings");
    strings = s && s->isObject ? static_cast<VortaMultiObj *>(s) : nullptr;
    return 1;
}

int VortaMultiLanguage::LoadText(const char *text, size_t length)
{
    std::vector<char> copy;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    // An FF FE byte order mark marks UTF-16 little-endian text.
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // UTF-16 (little-endian) text: each unit beyond 8 bits has no ANSI form here.
        for (size_t i = 2; i + 1 < length; i += 2) {
            const unsigned unit = bytes[i] | (bytes[i + 1] << 8);
            if (unit == 0)
                break;
            copy.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
        }
    } else {
        const char *nul = text ? static_cast<const char *>(std::memchr(text, 0, length)) : nullptr;
        if (text)
            copy.assign(text, nul ? nul : text + length);
    }
    copy.push_back(0);
    return Load(copy.data());
}

_bufferPtr<char> VortaMultiLanguage::GetString(const char *key, const char *def) const
{
    _bufferPtr<char> out;
    if (strings) {
        if (const VortaMultiProperty *child = strings->FindChild(key)) {
            // Any value is returned as text, so an integer entry gives its decimal digits.
            out.AssignText(child->ValueText().c_str());
            return out;
        }
    }
    out.AssignText(def ? def : "");
    return out;
}
