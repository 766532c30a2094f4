// Build-time tool: turns one UTF-8 string table (strings/<language>.txt) into
// the C++ table source of a language library, converted to Windows-1252.
//
//   mirlang_tablegen <table.txt> <out.cpp>
//
// Table format, one text per line:
//   <id><TAB><text>
// The text runs to the end of the line, blanks included. In the text, "\n"
// stands for a line break, "\t" for a TAB and "\\" for a backslash. Empty lines
// and lines starting with "#" are ignored. Any fault (bad id, id twice, bad
// UTF-8, a character Windows-1252 lacks) stops the build with the line number.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Code points of the Windows-1252 bytes 0x80..0x9F. The five bytes the code
// page leaves unassigned map to the C1 control of the same value, so every
// byte has exactly one code point and back.
constexpr char32_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::optional<unsigned char> toWindows1252(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHighTable[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

// Decodes one UTF-8 sequence at `pos`; advances `pos`. nullopt on bad input.
std::optional<char32_t> decodeUtf8(const std::string& s, std::size_t& pos)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    if (pos + static_cast<std::size_t>(extra) >= s.size())
        return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt; // overlong or not a character
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

[[noreturn]] void fail(const std::string& file, int line, const std::string& why)
{
    std::cerr << file << ':' << line << ": " << why << '\n';
    std::exit(1);
}

std::string cLiteral(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    out += '"';
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: mirlang_tablegen <table.txt> <out.cpp>\n";
        return 2;
    }
    const std::string inName = argv[1];
    std::ifstream in(inName, std::ios::binary);
    if (!in)
        fail(inName, 0, "cannot open");

    std::map<int, std::string> table;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            fail(inName, lineNo, "expected <id><TAB><text>");
        const std::string idText = line.substr(0, tab);
        if (idText.find_first_not_of("0123456789") != std::string::npos || idText.size() > 5)
            fail(inName, lineNo, "bad id '" + idText + "'");
        const int id = std::stoi(idText);
        if (id < 1 || id > 65535)
            fail(inName, lineNo, "id out of range");
        if (table.count(id))
            fail(inName, lineNo, "id " + idText + " given twice");

        const std::string text = line.substr(tab + 1);
        std::string bytes;
        for (std::size_t pos = 0; pos < text.size();) {
            if (text[pos] == '\\') {
                if (pos + 1 >= text.size())
                    fail(inName, lineNo, "lone backslash at the end");
                const char e = text[pos + 1];
                if (e == 'n')
                    bytes += '\n';
                else if (e == 't')
                    bytes += '\t';
                else if (e == '\\')
                    bytes += '\\';
                else
                    fail(inName, lineNo, std::string("unknown escape \\") + e);
                pos += 2;
                continue;
            }
            const auto cp = decodeUtf8(text, pos);
            if (!cp)
                fail(inName, lineNo, "invalid UTF-8");
            if (*cp < 0x20)
                fail(inName, lineNo, "control character in text");
            const auto b = toWindows1252(*cp);
            if (!b) {
                std::ostringstream why;
                why << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(*cp)
                    << " has no Windows-1252 byte";
                fail(inName, lineNo, why.str());
            }
            bytes += static_cast<char>(*b);
        }
        if (bytes.size() > 65535)
            fail(inName, lineNo, "text too long");
        table.emplace(id, bytes);
    }

    std::ostringstream out;
    out << "// Generated from " << inName << " by mirlang_tablegen; do not edit.\n"
        << "#include \"string_table.h\"\n\n"
        << "namespace mirlang {\n\n"
        << "const TextEntry kTextTable[] = {\n";
    for (const auto& [id, bytes] : table)
        out << "    {" << id << ", " << bytes.size() << ", " << cLiteral(bytes) << "},\n";
    if (table.empty())
        out << "    {0, 0, \"\"},\n";
    out << "};\n\nconst std::size_t kTextCount = " << table.size() << ";\n\n}  // namespace mirlang\n";

    const std::string outName = argv[2];
    std::ofstream o(outName, std::ios::binary | std::ios::trunc);
    o << out.str();
    if (!o)
        fail(outName, 0, "cannot write");
    return 0;
}
