#pragma once
// How the wizard turns control values and typed texts into the record's integers.

#include <cmath>
#include <cstdint>
#include <string>

namespace wizard_numbers {

// The integer part of a spin edit's value, kept inside 32 bits.
inline int int_part(double v)
{
    if (!(v == v))
        return 0;
    const double t = std::trunc(v);
    return t < -2147483648.0 ? INT32_MIN : t > 2147483647.0 ? INT32_MAX : static_cast<int>(t);
}

inline int clamp32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

// The leading integer of a text: blanks, an optional sign and digits; 0 without digits.
inline int64_t leading_integer(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (n < (INT64_C(1) << 40))
            n = n * 10 + (text[i] - '0');
    return negative ? -n : n;
}

}  // namespace wizard_numbers
