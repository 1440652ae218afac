/*
 * CIni keeps an ini file as a list of parsed lines that each retain their original text, so
 * comments, blank lines and order survive an edit. Every lookup and edit first calls Refresh,
 * which rereads the file unless unsaved edits exist; edits change only the lines in memory and
 * mark them dirty, and Flush, also run by the destructor, writes them back atomically with the
 * file's own line ends. Section and key names match ASCII case-insensitively, and the first match
 * wins.
 */
#include "settings/ini.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <sys/stat.h>

#include "platform/safe_file.h"
#include "platform/str_format.h"
#include "settings/atomic_file.h"

namespace raidmon::settings {
namespace {

constexpr std::size_t npos = std::string::npos;

std::string_view Trim(std::string_view text) {
    return TrimBlanks(text);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII case-insensitive equality only: "Main" matches "MAIN", other bytes must be equal.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// The text after the first '=', trimmed, with one pair of matching outer quotes removed: key = "a
// b" gives a b, while "a' stays as is.
std::string_view ValueOf(std::string_view lineText) {
    std::string_view value = Trim(lineText.substr(lineText.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Drops CR and LF so a written key or value can never break into more lines.
std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            line.push_back(c);
        }
    }
    return line;
}

} // namespace

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

CIni::CIni(std::string path) : m_Path(std::move(path)) {}

// Unsaved edits are written on destruction; a failure there goes unreported.
CIni::~CIni() {
    Flush();
}

// A header keeps the name up to its first ']', trimmed: "[ Main ]x" gives Main. A key line is any
// non-comment line with an '=', its key being the trimmed text before the first one. Other lines
// keep only their text.
CIni::Line CIni::Parse(std::string text) {
    Line line;
    const std::string_view body = Trim(text);
    if (!body.empty() && body.front() == '[') {
        std::string_view name = body.substr(1);
        name = name.substr(0, name.find(']'));
        line.isHeader = true;
        line.section = std::string(Trim(name));
    } else if (!body.empty() && body.front() != ';' && body.front() != '#' &&
               body.find('=') != npos) {
        line.isKey = true;
        line.key = std::string(Trim(body.substr(0, body.find('='))));
    }
    line.text = std::move(text);
    return line;
}

// Const yet refills the cached lines, so those members are mutable. On a read failure the list
// stays empty and m_ReadError keeps the reader's reason, which Flush checks.
void CIni::Refresh() const {
    if (m_Dirty) {
        return; // the copy in memory is newer than the file
    }
    m_Lines.clear();
    m_CrLf = false;
    m_ReadError.clear();
    const std::optional<std::string> contents = platform::ReadRegularFile(m_Path, &m_ReadError);
    if (!contents) {
        return;
    }
    m_CrLf = SplitLines(*contents, &m_Lines);
}

// CR is removed from every line, but the file counts as CR-LF only when its first line ends so. A
// final newline adds no empty line: "a\r\nb\n" gives lines a and b with crLf true.
bool CIni::SplitLines(std::string_view text, std::vector<Line>* lines) {
    bool crLf = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            if (lines->empty()) {
                crLf = true;
            }
        }
        lines->push_back(Parse(std::string(line)));
    }
    return crLf;
}

// Lists every line with its one-based number and kind; key lines before any header get an empty
// section.
std::vector<IniLine> CIni::ReadLines(std::string_view text) {
    std::vector<Line> lines;
    SplitLines(text, &lines);
    std::vector<IniLine> read;
    read.reserve(lines.size());
    std::string section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        IniLine out;
        out.number = i + 1;
        const std::string_view body = Trim(line.text);
        if (line.isHeader) {
            out.kind = IniLine::Kind::Header;
            section = line.section;
            out.section = section;
        } else if (line.isKey) {
            out.kind = IniLine::Kind::Key;
            out.section = section;
            out.key = line.key;
            out.value = std::string(ValueOf(line.text));
        } else if (body.empty()) {
            out.kind = IniLine::Kind::Blank;
        } else if (body.front() == ';' || body.front() == '#') {
            out.kind = IniLine::Kind::Comment;
        } else {
            out.kind = IniLine::Kind::Other;
        }
        read.push_back(std::move(out));
    }
    return read;
}

std::size_t CIni::LineOf(std::string_view section, std::string_view key) const {
    const Line* line = FindLine(section, key);
    // One-based line number of the key, or 0 when the section or key is absent.
    return line == nullptr ? 0 : static_cast<std::size_t>(line - m_Lines.data()) + 1;
}

std::size_t CIni::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < m_Lines.size(); ++i) {
        if (m_Lines[i].isHeader && SameName(m_Lines[i].section, section)) {
            return i;
        }
    }
    return npos;
}

std::size_t CIni::FindKey(std::size_t header, std::string_view key) const {
    // Only the lines up to the next header are searched, so a key in a later repeat of the section
    // is not found.
    for (std::size_t i = header + 1; i < m_Lines.size() && !m_Lines[i].isHeader; ++i) {
        if (m_Lines[i].isKey && SameName(m_Lines[i].key, key)) {
            return i;
        }
    }
    return npos;
}

const CIni::Line* CIni::FindLine(std::string_view section, std::string_view key) const {
    Refresh();
    const std::size_t header = FindSection(section);
    if (header == npos) {
        return nullptr;
    }
    const std::size_t index = FindKey(header, key);
    return index == npos ? nullptr : &m_Lines[index];
}

std::string CIni::GetString(std::string_view section, std::string_view key,
                            std::string_view def) const {
    const Line* line = FindLine(section, key);
    const std::string_view value = line != nullptr ? ValueOf(line->text) : def;
    // Cut to kMaxValue characters; GetWholeString returns the value uncut.
    return std::string(value.substr(0, kMaxValue));
}

std::string CIni::GetWholeString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    const Line* line = FindLine(section, key);
    return std::string(line != nullptr ? ValueOf(line->text) : def);
}

// Reads like atoi: spaces and tabs, an optional sign, then digits up to the first other character,
// so "12ab" gives 12 and "" gives 0.
int ParseIniInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Capping at INT_MAX + 1 keeps the sum from overflowing and still lets "-2147483648" reach
        // INT_MIN; larger magnitudes clamp to INT_MAX or INT_MIN.
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{INT_MAX} + 1);
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

int CIni::GetInt(std::string_view section, std::string_view key, int def) const {
    // The default goes through the same parse as text; a key present with an empty value gives 0,
    // not def.
    return ParseIniInt(GetString(section, key, platform::StrFormat("%d", def)));
}

bool CIni::GetBool(std::string_view section, std::string_view key, bool def) const {
    const std::string text = GetString(section, key, "");
    if (text.empty()) {
        return def;
    }
    const char first = Lower(text.front());
    // A value starting with 1, o or y in any case is true and anything else false, so WriteBool's
    // Y and N read back as written.
    return first == '1' || first == 'o' || first == 'y';
}

void CIni::WriteString(std::string_view section, std::string_view key, std::string_view text) {
    Refresh();
    const std::string keyName = OneLine(key);
    const std::string line = keyName + "=" + OneLine(text);
    const std::size_t header = FindSection(section);
    if (header == npos) {
        // Appended piece by piece: g++ 12 misreads `"[" + std::string&&` as an overlapping copy
        // (-Wrestrict) in optimised builds.
        std::string headerLine = "[";
        headerLine += OneLine(section);
        headerLine += ']';
        // A missing section is appended at the end of the file together with its key.
        m_Lines.push_back(Parse(headerLine));
        m_Lines.push_back(Parse(line));
    } else if (const std::size_t index = FindKey(header, keyName); index != npos) {
        // An existing key's whole line is replaced by the new key=value text.
        m_Lines[index] = Parse(line);
    } else {
        // Add the key after the section's last non-blank line, before any blank lines that
        // separate it from the next section.
        std::size_t insertAt = header + 1;
        // Example: header at 3, key at 4, blank at 5 and the next header at 6 give insertAt 5.
        // Comment lines count as non-blank.
        for (std::size_t i = header + 1; i < m_Lines.size() && !m_Lines[i].isHeader; ++i) {
            if (!Trim(m_Lines[i].text).empty()) {
                insertAt = i + 1;
            }
        }
        m_Lines.insert(m_Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Parse(line));
    }
    m_Dirty = true;
}

void CIni::WriteInt(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, platform::StrFormat("%d", value));
}

void CIni::WriteBool(std::string_view section, std::string_view key, bool flag) {
    WriteString(section, key, flag ? "Y" : "N");
}

void CIni::DeleteSection(std::string_view section) {
    Refresh();
    // Every section of that name is removed, each up to the next header; the search restarts after
    // each erase because indices shift.
    for (std::size_t header = FindSection(section); header != npos; header = FindSection(section)) {
        std::size_t end = header + 1;
        while (end < m_Lines.size() && !m_Lines[end].isHeader) {
            ++end;
        }
        m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(header),
                      m_Lines.begin() + static_cast<std::ptrdiff_t>(end));
        m_Dirty = true;
    }
}

const std::string& CIni::ReadError() const {
    Refresh();
    return m_ReadError;
}

bool CIni::Flush() {
    if (!m_Dirty) {
        return true;
    }
    if (!m_ReadError.empty()) {
        // What the file holds was never seen: writing would put the edited defaults over it.
        m_LastError = m_ReadError;
        return false;
    }
    // Every line, the last included, ends with the line end found at read time; a file read as
    // empty or missing gets LF.
    const char* lineEnd = m_CrLf ? "\r\n" : "\n";
    std::string contents;
    for (const Line& line : m_Lines) {
        contents += line.text;
        contents += lineEnd;
    }
    // An ini that is a symbolic link (a configuration kept elsewhere by the administrator) is
    // written where the link points; data files, by contrast, replace a link.
    std::string target = m_Path;
    if (struct stat st{}; ::lstat(m_Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // If the link cannot be resolved, the link path itself is written.
        if (char* resolved = ::realpath(m_Path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    // On failure m_LastError gets the reason and the edits stay dirty for a later Flush.
    if (!WriteFileAtomically(target, contents, platform::FileAccess::Secret, &m_LastError)) {
        return false;
    }
    m_LastError.clear();
    m_Dirty = false;
    return true;
}

} // namespace raidmon::settings
