#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace raidmon::settings {

/// The text without the blanks (space, tab, CR, VT, FF) the ini reader drops around names and
/// values.
[[nodiscard]] std::string_view TrimBlanks(std::string_view text);

/// A value read as a decimal integer: leading blanks skipped, an optional sign, the digits up to
/// the first other character; no digits give 0, values beyond the 32-bit range saturate.
[[nodiscard]] int ParseIniInt(std::string_view text);

/// One line of an ini text as the reader takes it.
struct IniLine {
    enum class Kind { Blank, Comment, Header, Key, Other };
    std::size_t number = 0; // 1-based
    Kind kind = Kind::Blank;
    std::string section; // Header: its name; Key: the name of the last header above ("" if none)
    std::string key;     // Key: its name
    std::string value;   // Key: its value as the reader gives it, not yet cut to kMaxValue
};

/// Reads and writes single keys of one ini file, with defaults.
///
/// Section and key names compare case-insensitively (ASCII).  A value is the text after the
/// first "=" with blanks trimmed at both ends and one pair of matching surrounding quotes
/// removed.  Lines starting with ";" or "#" are comments.  When a section or a key occurs twice,
/// the first occurrence counts.
///
/// Writes change a copy of the file held in memory; `Flush()` (and the destructor) replaces the
/// file on disk in one atomic step, keeping every other section, key, comment and blank line as
/// it was.  While no write is pending, each read sees the file as it is on disk.  Not
/// thread-safe: one object belongs to one thread at a time.
class CIni {
public:
    /// Longest value that GetString returns, in bytes.
    static constexpr std::size_t kMaxValue = 299;

    explicit CIni(std::string path);
    ~CIni();
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    /// The key's value cut to kMaxValue bytes, or `def` when the section or key is absent.
    [[nodiscard]] std::string GetString(std::string_view section, std::string_view key,
                                        std::string_view def) const;

    /// The key's value whole, however long; `def` when the section or key is absent.  For the
    /// few settings that must tell a value the file holds too long from one cut short.
    [[nodiscard]] std::string GetWholeString(std::string_view section, std::string_view key,
                                             std::string_view def) const;

    /// The key's value as ParseIniInt reads it; an absent key gives `def`.
    [[nodiscard]] int GetInt(std::string_view section, std::string_view key, int def) const;

    /// An absent or empty value gives `def`; otherwise true when the value starts with "1",
    /// "o"/"O" or "y"/"Y", false for anything else (so "true" reads false).
    [[nodiscard]] bool GetBool(std::string_view section, std::string_view key, bool def) const;

    /// The line (1-based) of the key whose value the reads give, or 0 when it is absent.
    [[nodiscard]] std::size_t LineOf(std::string_view section, std::string_view key) const;

    /// Every line of an ini text, as the reads take it.
    [[nodiscard]] static std::vector<IniLine> ReadLines(std::string_view text);

    /// Sets the key, adding the section and the key when absent.  Line ends in the text are
    /// dropped so that a value can never add lines of its own to the file.
    void WriteString(std::string_view section, std::string_view key, std::string_view text);
    void WriteInt(std::string_view section, std::string_view key, int value);
    /// Written as "Y" or "N".
    void WriteBool(std::string_view section, std::string_view key, bool flag);

    /// Removes the section with all its lines (every occurrence of it).
    void DeleteSection(std::string_view section);

    /// Writes pending changes to disk atomically.  A file that does not exist yet is created
    /// with mode 0600, since it may hold the login digest; an existing one keeps its mode, owner
    /// and group.  Returns false when the write failed
    /// (the changes stay pending); true when it succeeded or nothing was pending.
    bool Flush();

    /// "path: reason" when the file exists but cannot be read (no permission, a folder, not a
    /// regular file); empty when it was read or does not exist.  Every read then gives the
    /// defaults, and Flush refuses to write over the file it never saw.
    [[nodiscard]] const std::string& ReadError() const;

    [[nodiscard]] const std::string& Path() const { return m_Path; }
    /// "path: reason" of the last Flush that failed; empty after one that succeeded.
    [[nodiscard]] const std::string& LastError() const { return m_LastError; }

private:
    struct Line {
        std::string text;    // the line as in the file, without its line end
        std::string section; // the header's name when this line is a section header
        std::string key;     // the key when this line is a key line
        bool isHeader = false;
        bool isKey = false;
    };

    void Refresh() const;
    // Splits a file's text into its lines; true when the first line ends with CR LF.
    static bool SplitLines(std::string_view text, std::vector<Line>* lines);
    [[nodiscard]] static Line Parse(std::string text);
    // Index of the first header of `section`, or npos.
    [[nodiscard]] std::size_t FindSection(std::string_view section) const;
    // Index of the key's line inside the section starting at `header`, or npos.
    [[nodiscard]] std::size_t FindKey(std::size_t header, std::string_view key) const;
    [[nodiscard]] const Line* FindLine(std::string_view section, std::string_view key) const;

    std::string m_Path;
    std::string m_LastError;
    mutable std::string m_ReadError;
    mutable std::vector<Line> m_Lines;
    mutable bool m_CrLf = false; // the file's lines end with CR LF; kept when it is rewritten
    bool m_Dirty = false;
};

} // namespace raidmon::settings
