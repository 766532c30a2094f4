/*
 * Turns a dialled number into "+country area local" form, using the caller's own country and area
 * codes for national and local numbers. digits() reduces each input to its digits and notes a
 * leading "+". The number is then split into a country code (sized by countryLength for
 * international numbers), an area code, and the local rest, and put() writes the result into the
 * caller's fixed-size buffers.
 */
#include "numcanon.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kOut = 200;

// Keeps only the digits. A "+" counts only before the first digit or earlier "+": "+49 (89) 1"
// gives "49891" with plus set, and "0+1" leaves plus false. A null string gives "".
std::string digits(const char* s, bool* plus)
{
    std::string d;
    *plus = false;
    bool first = true;
    for (; s && *s; ++s) {
        const char c = *s;
        if (c >= '0' && c <= '9') {
            d += c;
            first = false;
        } else if (c == '+' && first) {
            *plus = true;
            first = false;
        }
    }
    return d;
}

// Known two-digit codes are matched against the number's first two digits. For example, "4989…"
// gives 2, "1…" gives 1, and a prefix not in the table gives 3.
size_t countryLength(const std::string& d)
{
    if (d.empty())
        return 0;
    if (d[0] == '1' || d[0] == '7')
        return 1;
    static const char* twoDigit[] = {"20", "27", "30", "31", "32", "33", "34", "36", "39", "40", "41",
                                     "43", "44", "45", "46", "47", "48", "49", "51", "52", "53", "54",
                                     "55", "56", "57", "58", "60", "61", "62", "63", "64", "65", "66",
                                     "81", "82", "84", "86", "90", "91", "92", "93", "94", "95", "98"};
    for (const char* t : twoDigit)
        if (d.compare(0, 2, t) == 0)
            return 2;
    return 3;
}

void put(char* out, const std::string& s)
{
    if (!out)
        return;
    // The text is cut to kOut − 1 = 199 bytes so the NUL still fits in 200.
    const size_t n = s.size() < kOut - 1 ? s.size() : kOut - 1;
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

std::string stripZeros(std::string s)
{
    while (!s.empty() && s[0] == '0')
        s.erase(0, 1);
    return s;
}

} // namespace

extern "C" int NUMCANON_GetCanonicEx(char* canonical, const char* number, const char* countryCode, const char* areaCode,
                                     char* description, char* place)
{
    // The description and place are emptied first, so they are defined on every return path.
    put(description, "");
    put(place, "");
    bool plus = false, ignored = false;
    const std::string d = digits(number, &plus);
    // Leading zeros are dropped from the own codes: "0049" becomes "49" and "089" becomes "89".
    const std::string ownCountry = stripZeros(digits(countryCode, &ignored));
    const std::string ownArea = stripZeros(digits(areaCode, &ignored));
    if (d.empty())
        return 1;
    if (ownCountry.empty() || ownArea.empty())
        return 2;
    std::string country, rest;
    // Traces, with own codes 49/89. First, "089 1234" takes the "0" branch and gives rest
    // "891234", area 89 and local "1234", so the result is "+49 89 1234". Second, "+33 123456789"
    // gives country 33; its rest does not start with 89, so the area is "123" and the local part
    // is "456789".
    if (plus || d.compare(0, 2, "00") == 0) {
        const std::string intl = plus ? d : d.substr(2);
        const size_t n = countryLength(intl);
        country = intl.substr(0, n);
        rest = intl.substr(n);
    } else if (d[0] == '0') {
        country = ownCountry;
        rest = d.substr(1);
    } else {
        country = ownCountry;
        rest = ownArea + d;
    }
    // This also drops a bracketed trunk zero after the country: "+49 (0)89 1" gives rest "891".
    rest = stripZeros(rest);
    std::string area;
    if (rest.compare(0, ownArea.size(), ownArea) == 0 && rest.size() > ownArea.size())
        area = ownArea;
    else
        area = rest.substr(0, rest.size() > 3 ? 3 : rest.size());
    const std::string local = rest.substr(area.size());
    // A number too short to leave a local part fails: "+49 123" has area "123" and an empty local
    // part, so it returns 1.
    if (country.empty() || area.empty() || local.empty())
        return 1;
    put(canonical, "+" + country + " " + area + " " + local);
    return 0;
}
