#pragma once
// The language tree: a language text parsed into named values grouped in sections.
//
// Text format, one statement per line:
//   ; comment              :+Name   opens (or reopens) a section    :-  closes it
//   path = value           path is names joined by '.', each name [A-Za-z0-9_]+
// Values: 'text' or "text" with backslash escapes, decimal or 0x hexadecimal 32-bit integers,
// reals with a '.', or nothing (0).

#include <cstdint>
#include <string>
#include <variant>

#include "common/array.h"

// A named value. Its value is empty, a text, a 32-bit integer or a double.
class VortaMultiProperty
{
public:
    using Value = std::variant<std::monostate, std::string, int32_t, double>;

    _bufferPtr<char> name;
    Value value;
    int32_t isObject = 0;

    VortaMultiProperty() = default;
    VortaMultiProperty(const VortaMultiProperty &) = delete;
    VortaMultiProperty &operator=(const VortaMultiProperty &) = delete;
    virtual ~VortaMultiProperty() = default;

    // The value as text: a text as it is, an integer in decimal, a double in the short general
    // form ("2.5", "1E20"), empty when there is no value.
    std::string ValueText() const;
};

// A section or a dotted-path object: children in the order they were first named.
class VortaMultiObj : public VortaMultiProperty
{
public:
    _Array<VortaMultiProperty *> children{512};

    VortaMultiObj() { isObject = 1; }
    ~VortaMultiObj() override { ClearChildren(); }

    // The first child named exactly name (case counts), or null.
    VortaMultiProperty *FindChild(const char *name) const;
    void ClearChildren();
};

// Every object named exactly "Columns" is of this class.
class VortaMultiColumns : public VortaMultiObj
{
};

class VortaMultiLanguage : public VortaMultiObj
{
public:
    enum : int32_t { ErrorNone = 0, ErrorLineTooLong = 1, ErrorSyntax = 2 };
    static constexpr size_t MaxLineLength = 4096;

    VortaMultiObj *strings = nullptr;  // the top-level "Strings" section after a successful load
    int32_t errorCode = 0;
    int32_t lineNumber = 0;  // counted from 1; after a failure, the failing line

    // Parses a modifiable NUL-terminated text (line ends are overwritten). Returns 1 on success,
    // 0 on failure, leaving an empty tree and the error code and line number set.
    int Load(char *text);
    // The same on a copy of the text, for callers holding a constant one.
    int LoadText(const char *text, size_t length);

    void Clear();

    // The "Strings" entry named key as text, else a copy of def (empty when def is null).
    _bufferPtr<char> GetString(const char *key, const char *def) const;

private:
    bool ParseLine(char *line, _Array<VortaMultiObj *> &stack);
};
