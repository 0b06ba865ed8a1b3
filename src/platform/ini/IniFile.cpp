/*
 * Reads and edits INI files in place, working on bytes so that untouched lines survive a rewrite
 * exactly. Each public call starts afresh: Load reads the file, Split cuts it into lines, and
 * Classify decides what a line means. FindSection and SectionKeys build on that to locate lines by
 * index. Writers change the list of lines and hand it to Save, which writes out the whole
 * document. Between calls the object keeps just the file name and the error text of the last
 * write.
 */
#include "IniFile.h"

#include "formats/Formats.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <vector>

namespace {

// One line of the file as bytes, without and with its line end ("" on a last line without one).
struct Line {
    // Writing text and eol of all lines one after the other gives back the bytes that Split
    // received.
    QByteArray text;
    QByteArray eol;
};

struct Document {
    std::vector<Line> lines;
    QByteArray eol = "\r\n"; // for added lines: the first line end of the file
};

// Other covers blank lines, comments, lines without "=", a "[" that is never closed and a "=" with
// no name before it.
enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    QString name;  // section name or key
    QString value; // key lines: the value, blanks around removed
    // Position of the first "=" in the line, -1 unless the line is a key. WriteString keeps the
    // bytes up to and including it.
    int equals = -1;
};

// Windows-1252 is single-byte, so character positions of the decoded line are byte positions.
Parsed Classify(const QByteArray& bytes) {
    Parsed p;
    const QString line = formats::FromWin1252(bytes);
    int start = 0;
    while (start < line.size() && line[start].isSpace())
        ++start;
    if (start == line.size() || line[start] == QLatin1Char(';'))
        return p;
    // Tested before "=", so "[a=b]" is a section named "a=b" and not a key.
    if (line[start] == QLatin1Char('[')) {
        // Text after the "]" is ignored: "[ Main ] x" is the section "Main".
        const int close = line.indexOf(QLatin1Char(']'), start + 1);
        if (close < 0)
            return p;
        p.kind = Kind::Section;
        p.name = line.mid(start + 1, close - start - 1).trimmed();
        return p;
    }
    // The first "=" divides the line, later ones belong to the value: "a = b=c" gives name "a",
    // value "b=c" and equals 2.
    const int eq = line.indexOf(QLatin1Char('='), start);
    if (eq < 0)
        return p;
    p.name = line.mid(start, eq - start).trimmed();
    if (p.name.isEmpty())
        return p;
    p.kind = Kind::Key;
    p.value = line.mid(eq + 1).trimmed();
    p.equals = eq;
    return p;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A CR counts as blank because Split takes only one CR into the line end: a line holding just CR
// CR LF keeps one CR as its text.
bool IsBlank(const QByteArray& text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    return true;
}

// Cuts at LF, with a CR just before it taken into the line end. "a" CR LF "b" gives two lines, the
// second with an empty eol. Data ending in a line end gets no extra empty line, and empty data
// gives no lines.
Document Split(const QByteArray& data) {
    Document doc;
    bool eolFound = false;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.text = data.mid(start);
            start = data.size();
        } else {
            // The test nl > start keeps the look back inside the current line; without it an LF at
            // offset 0 would read the byte at -1.
            const bool crlf = nl > start && data[nl - 1] == '\r';
            line.text = data.mid(start, nl - start - (crlf ? 1 : 0));
            line.eol = crlf ? QByteArray("\r\n") : QByteArray("\n");
            if (!eolFound) {
                doc.eol = line.eol;
                eolFound = true;
            }
            start = nl + 1;
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

// The file as it is now; nullopt when it exists but cannot be read.
std::optional<Document> Load(const QString& fileName, QString* error) {
    QFile file(fileName);
    if (!file.exists())
        return Document{};
    // Opened without the Text flag, so that CR bytes reach Split and each line end can be written
    // back as it was.
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString());
        return std::nullopt;
    }
    return Split(file.readAll());
}

// QSaveFile collects the output in a temporary file and puts it in place of the target at
// commit(), so leaving before that keeps the old content.
bool Save(const QString& fileName, const Document& doc, QString& error) {
    QSaveFile file(fileName);
    // Where the directory does not allow a temporary file, the target itself is written instead,
    // and the replacement in one step no longer applies.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    for (const Line& line : doc.lines) {
        file.write(line.text);
        file.write(line.eol);
    }
    // The results of the write() calls above need no test of their own: QSaveFile remembers a
    // failed write and commit() then returns false.
    if (!file.commit()) {
        error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

// Index of the header of the first section of that name, -1 when none; `end` is the index of the
// next header or the number of lines.
int FindSection(const Document& doc, const QString& section, int* end = nullptr) {
    // With the lines "[A]", "x=1", "[B]", "[A]", looking for A returns 0 with end 2. The scan goes
    // on past the match only to find where the section stops.
    const int n = static_cast<int>(doc.lines.size());
    int header = -1;
    for (int i = 0; i < n; ++i) {
        const Parsed p = Classify(doc.lines[static_cast<size_t>(i)].text);
        if (p.kind != Kind::Section)
            continue;
        // Comes before the name test, so a second header of the same name also ends the section
        // instead of replacing the match.
        if (header >= 0) {
            if (end)
                *end = i;
            return header;
        }
        if (SameName(p.name, section))
            header = i;
    }
    // Reached when the section is the last one or absent. `end` is the number of lines in both
    // cases, so callers must look at the returned index first.
    if (end)
        *end = n;
    return header;
}

// The key lines of the first section of that name, in file order.
std::vector<std::pair<int, Parsed>> SectionKeys(const Document& doc, const QString& section) {
    // Each number is an index into doc.lines and holds only until a line is inserted or removed.
    // Repeated keys are all listed; callers decide which of them count.
    std::vector<std::pair<int, Parsed>> keys;
    int end = 0;
    const int header = FindSection(doc, section, &end);
    if (header < 0)
        return keys;
    for (int i = header + 1; i < end; ++i) {
        Parsed p = Classify(doc.lines[static_cast<size_t>(i)].text);
        if (p.kind == Kind::Key)
            keys.emplace_back(i, std::move(p));
    }
    return keys;
}

// A lone CR counts too: at the end of a value in an LF file, Split would read it back as part of
// the line end.
bool HasLineBreak(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// Refuses names that Classify would read back differently: the key "a=b" would become "a", ";x" a
// comment, and the section "a]b" would become "a". Line breaks are looked for in the untrimmed
// text, because trimming would hide one at either end.
bool ValidNames(const QString& section, const QString& key, QString& error) {
    const QString k = key.trimmed();
    const QString s = section.trimmed();
    if (s.isEmpty() || s.contains(QLatin1Char(']')) || HasLineBreak(section)) {
        error = QStringLiteral("Invalid section name \"%1\"").arg(section);
        return false;
    }
    if (k.isEmpty() || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('[')) ||
        k.startsWith(QLatin1Char(';')) || HasLineBreak(key)) {
        error = QStringLiteral("Invalid key name \"%1\"").arg(key);
        return false;
    }
    return true;
}

// Gives a last line without a line end one, before a line is added after it.
void TerminateLast(Document& doc, size_t before) {
    // `before` is the index the new line will get, 0 when nothing precedes it. Only the last line
    // of a file can lack a line end, so an insertion further up changes nothing here.
    if (before > 0 && doc.lines[before - 1].eol.isEmpty())
        doc.lines[before - 1].eol = doc.eol;
}

} // namespace

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    // Reading passes no error string, so ErrorString() still tells about the last write; an
    // unreadable file simply gives the default.
    const auto doc = Load(fileName_, nullptr);
    if (!doc)
        return defaultValue;
    for (const auto& [index, p] : SectionKeys(*doc, section)) {
        (void)index;
        // A key present with nothing after "=" returns an empty string, not the default.
        if (SameName(p.name, key))
            return p.value;
    }
    return defaultValue;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    error_.clear();
    // Names and value are checked before the file is loaded, so a refused call never reaches the
    // disk.
    if (!ValidNames(section, key, error_))
        return false;
    if (HasLineBreak(value)) {
        error_ = QStringLiteral("A value cannot contain line breaks (key \"%1\")").arg(key);
        return false;
    }
    auto doc = Load(fileName_, &error_);
    if (!doc)
        return false;
    const QByteArray encoded = formats::ToWin1252(value);
    int end = 0;
    const int header = FindSection(*doc, section, &end);
    if (header >= 0) {
        for (const auto& [index, p] : SectionKeys(*doc, section)) {
            if (!SameName(p.name, key))
                continue;
            Line& line = doc->lines[static_cast<size_t>(index)];
            // The name keeps its spelling and the blanks before "=", while those after it go:
            // writing 8080 over "Port = 80" gives "Port =8080".
            const QByteArray text = line.text.left(p.equals + 1) + encoded;
            // An identical line counts as success without rewriting the file.
            if (text == line.text)
                return true;
            line.text = text;
            return Save(fileName_, *doc, error_);
        }
        // A new key goes after the last non-blank line of its section.
        int at = header + 1;
        // With "[A]", "x=1", "", "[B]" the new key gets index 2, ahead of the blank line that
        // separates the sections. Comments are not blank, so the key lands after them.
        for (int i = header + 1; i < end; ++i)
            if (!IsBlank(doc->lines[static_cast<size_t>(i)].text))
                at = i + 1;
        TerminateLast(*doc, static_cast<size_t>(at));
        doc->lines.insert(doc->lines.begin() + at,
                          Line{formats::ToWin1252(key.trimmed()) + '=' + encoded, doc->eol});
        return Save(fileName_, *doc, error_);
    }
    // Must precede the two additions, or the new header would run on from the text of an
    // unterminated last line.
    TerminateLast(*doc, doc->lines.size());
    doc->lines.push_back(Line{'[' + formats::ToWin1252(section.trimmed()) + ']', doc->eol});
    doc->lines.push_back(Line{formats::ToWin1252(key.trimmed()) + '=' + encoded, doc->eol});
    return Save(fileName_, *doc, error_);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    // The empty default lets a missing key and text that is no number end alike, in defaultValue.
    const QString text = ReadString(section, key, QString());
    return formats::TryStrToInt(text).value_or(defaultValue);
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    // The default travels as 1 or 0, so words such as "true" give the default and not true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::SectionExists(const QString& section) const {
    const auto doc = Load(fileName_, nullptr);
    // An unreadable file counts as one without the section.
    return doc && FindSection(*doc, section) >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    const auto doc = Load(fileName_, nullptr);
    if (!doc)
        return false;
    // Unlike ReadString, this tells a key with an empty value from a missing one.
    for (const auto& entry : SectionKeys(*doc, section))
        if (SameName(entry.second.name, key))
            return true;
    return false;
}

QStringList IniFile::ReadSections() const {
    QStringList names;
    const auto doc = Load(fileName_, nullptr);
    if (!doc)
        return names;
    for (const Line& line : doc->lines) {
        const Parsed p = Classify(line.text);
        // The spelling met first is kept: "[Main]" followed by "[MAIN]" lists "Main" once.
        if (p.kind == Kind::Section && !names.contains(p.name, Qt::CaseInsensitive))
            names << p.name;
    }
    return names;
}

QStringList IniFile::ReadSection(const QString& section) const {
    QStringList keys;
    const auto doc = Load(fileName_, nullptr);
    if (!doc)
        return keys;
    for (const auto& entry : SectionKeys(*doc, section))
        if (!keys.contains(entry.second.name, Qt::CaseInsensitive))
            keys << entry.second.name;
    return keys;
}

QStringList IniFile::ReadSectionValues(const QString& section) const {
    QStringList keys, lines;
    const auto doc = Load(fileName_, nullptr);
    if (!doc)
        return lines;
    for (const auto& entry : SectionKeys(*doc, section)) {
        // Skips repeats so that each listed value is the one ReadString would return.
        if (keys.contains(entry.second.name, Qt::CaseInsensitive))
            continue;
        keys << entry.second.name;
        lines << entry.second.name + QLatin1Char('=') + entry.second.value;
    }
    return lines;
}

bool IniFile::EraseSection(const QString& section) {
    error_.clear();
    auto doc = Load(fileName_, &error_);
    if (!doc)
        return false;
    bool erased = false;
    bool inside = false;
    std::vector<Line> kept;
    for (Line& line : doc->lines) {
        const Parsed p = Classify(line.text);
        // Only a header changes the state, so comments and blank lines share the fate of the
        // section above them, and lines before the first header stay.
        if (p.kind == Kind::Section)
            inside = SameName(p.name, section);
        if (inside)
            erased = true;
        else
            kept.push_back(std::move(line));
    }
    // Nothing to erase is a success and leaves the file alone. The lines were moved into `kept`,
    // but this document is dropped here.
    if (!erased)
        return true;
    doc->lines = std::move(kept);
    return Save(fileName_, *doc, error_);
}

bool IniFile::DeleteKey(const QString& section, const QString& key) {
    error_.clear();
    auto doc = Load(fileName_, &error_);
    if (!doc)
        return false;
    // Every match in the section goes, not just the first; otherwise ReadString would next find
    // the repeated key behind it.
    std::vector<int> doomed;
    for (const auto& entry : SectionKeys(*doc, section))
        if (SameName(entry.second.name, key))
            doomed.push_back(entry.first);
    if (doomed.empty())
        return true;
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        doc->lines.erase(doc->lines.begin() + *it);
    return Save(fileName_, *doc, error_);
}
