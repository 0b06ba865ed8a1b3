/*
 * Parses text made of "[Name]" sections, nested "[Name]" blocks in braces, "key=value" lines and
 * lines starting with a comma into a tree of LayoutBlock, and converts such text from and to file
 * bytes. ReadLayoutText hands the text to a Reader, whose read() collects the sections while
 * content() calls itself for nested blocks; both advance one shared cursor over the trimmed lines.
 * The first malformed line ends the reading with a TextError and no partial result. The lookups
 * ignore case and return pointers into the tree, so the tree must outlive them and stay unchanged
 * while they are used.
 */
#include "LayoutText.h"

#include "Formats.h"

#include <QByteArray>
#include <QStringList>

namespace printengine {

namespace {

// Bounds the recursion of content(). A section is depth 0, so 64 nested blocks are accepted and
// the 65th is an error.
constexpr int kMaxDepth = 64;

// The size test comes first because front() and back() need a non-empty view. "[]" passes and
// gives an empty name.
bool IsHeader(QStringView t) {
    return t.size() >= 2 && t.front() == QLatin1Char('[') && t.back() == QLatin1Char(']');
}

class Reader {
public:
    explicit Reader(const QString& text) {
        const QStringList raw = text.split(QLatin1Char('\n'));
        lines_.reserve(raw.size());
        // Trimming also removes the "\r" of Windows line ends. Blank lines are kept, so that index
        // + 1 is the line number in the text.
        for (const QString& l : raw)
            lines_.push_back(l.trimmed());
    }

    std::optional<LayoutText> read(TextError* error) {
        LayoutText result;
        skipBlank();
        if (pos_ >= size() || !IsHeader(lines_[pos_]))
            return fail(error, pos_ < size() ? pos_ + 1 : 0,
                        QStringLiteral("il testo non inizia con una sezione \"[...]\": non è un "
                                       "report"));
        while (pos_ < size()) {
            const QString& t = lines_[pos_];
            if (t.isEmpty()) {
                ++pos_;
                continue;
            }
            if (!IsHeader(t))
                return fail(error, pos_ + 1, QStringLiteral("riga fuori da ogni sezione"));
            // Reached with a brace only by the first header of the text: content() takes every
            // later header followed by "{" as a nested block.
            if (next(pos_ + 1) < size() && lines_[next(pos_ + 1)] == QLatin1String("{"))
                return fail(error, pos_ + 1,
                            QStringLiteral("il blocco %1 non è dentro una sezione").arg(t));
            LayoutBlock section;
            section.name = t.mid(1, t.size() - 2);
            section.line = pos_ + 1;
            ++pos_;
            if (!content(section, true, 0, error))
                return std::nullopt;
            result.sections.push_back(std::move(section));
        }
        return result;
    }

private:
    int size() const { return static_cast<int>(lines_.size()); }

    int next(int from) const {
        while (from < size() && lines_[from].isEmpty())
            ++from;
        return from;
    }

    void skipBlank() { pos_ = next(pos_); }

    static std::optional<LayoutText> fail(TextError* error, int line, const QString& message) {
        if (error)
            *error = TextError{line, message};
        return std::nullopt;
    }

    // Reads the content of `block` up to its closing "}" (a nested block) or up to the next
    // section (a section). Returns false with `error` set when the text is malformed.
    bool content(LayoutBlock& block, bool isSection, int depth, TextError* error) {
        if (depth > kMaxDepth) {
            fail(error, block.line, QStringLiteral("blocchi annidati troppo in profondità"));
            return false;
        }
        while (pos_ < size()) {
            const QString& t = lines_[pos_];
            if (t.isEmpty()) {
                ++pos_;
                continue;
            }
            if (t == QLatin1String("}")) {
                if (isSection) {
                    fail(error, pos_ + 1,
                         QStringLiteral("\"}\" senza un blocco aperto (sezione [%1] della riga %2)")
                             .arg(block.name)
                             .arg(block.line));
                    return false;
                }
                ++pos_;
                return true;
            }
            if (t == QLatin1String("{")) {
                fail(error, pos_ + 1, QStringLiteral("\"{\" non preceduta dal nome di un blocco"));
                return false;
            }
            if (IsHeader(t)) {
                // Only the next line that is not blank tells a block from a section: "{" there
                // opens a block, anything else makes the header a new section.
                const int brace = next(pos_ + 1);
                if (brace < size() && lines_[brace] == QLatin1String("{")) {
                    LayoutBlock child;
                    child.name = t.mid(1, t.size() - 2);
                    child.line = pos_ + 1;
                    pos_ = brace + 1;
                    // The recursive call consumes the child's "}", so this loop goes on with the
                    // line after it.
                    if (!content(child, false, depth + 1, error))
                        return false;
                    block.blocks.push_back(std::move(child));
                    continue;
                }
                // The cursor stays on the header, from which read() starts the next section.
                if (isSection)
                    return true; // the next section begins
                fail(error, pos_ + 1,
                     QStringLiteral("manca la \"}\" che chiude il blocco [%1] aperto alla riga %2 "
                                    "(trovata la sezione %3)")
                         .arg(block.name)
                         .arg(block.line)
                         .arg(t));
                return false;
            }
            // Tested before the "=" split, since an item line such as ",Width=10,Align=1" has its
            // own "=" signs. It is kept whole, comma included, with an empty key.
            if (t.front() == QLatin1Char(',')) {
                block.items.push_back(LayoutValue{QString(), t, pos_ + 1});
            } else {
                // Splits at the first "=" only: "Text=a=b" gives key "Text" and value "a=b".
                // Blanks after the "=" stay in the value. Lines without "=" or without a key are
                // dropped silently.
                const int eq = t.indexOf(QLatin1Char('='));
                if (eq > 0)
                    block.values.push_back(
                        LayoutValue{t.left(eq).trimmed(), t.mid(eq + 1), pos_ + 1});
            }
            ++pos_;
        }
        // The end of the text closes a section, but not a block still waiting for its "}".
        if (isSection)
            return true;
        fail(error, 0,
             QStringLiteral("manca la \"}\" che chiude il blocco [%1] aperto alla riga %2 (fine "
                            "del testo)")
                 .arg(block.name)
                 .arg(block.line));
        return false;
    }

    std::vector<QString> lines_;
    int pos_ = 0;
};

} // namespace

// With duplicate keys the first one wins.
const LayoutValue* LayoutBlock::find(QStringView key) const {
    for (const LayoutValue& v : values)
        if (QStringView(v.key).compare(key, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

// The default stands in only for a missing key; "Key=" yields an empty string.
QString LayoutBlock::value(QStringView key, const QString& defaultValue) const {
    const LayoutValue* v = find(key);
    return v ? v->value : defaultValue;
}

const LayoutBlock* LayoutBlock::block(QStringView blockName) const {
    for (const LayoutBlock& b : blocks)
        if (QStringView(b.name).compare(blockName, Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

// Follows the first match at each step and never goes back to try a later block of the same name.
// An empty list returns this block itself.
const LayoutBlock* LayoutBlock::path(std::initializer_list<QStringView> names) const {
    const LayoutBlock* b = this;
    for (QStringView n : names) {
        b = b->block(n);
        if (!b)
            return nullptr;
    }
    return b;
}

std::vector<const LayoutBlock*> LayoutBlock::blocksNamed(QStringView blockName) const {
    std::vector<const LayoutBlock*> r;
    for (const LayoutBlock& b : blocks)
        if (QStringView(b.name).compare(blockName, Qt::CaseInsensitive) == 0)
            r.push_back(&b);
    return r;
}

const LayoutBlock* LayoutText::section(QStringView name) const {
    for (const LayoutBlock& s : sections)
        if (QStringView(s.name).compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

std::vector<const LayoutBlock*> LayoutText::sectionsNamed(QStringView name) const {
    std::vector<const LayoutBlock*> r;
    for (const LayoutBlock& s : sections)
        if (QStringView(s.name).compare(name, Qt::CaseInsensitive) == 0)
            r.push_back(&s);
    return r;
}

std::optional<LayoutText> ReadLayoutText(const QString& text, TextError* error) {
    if (text.contains(QChar(0))) {
        if (error)
            *error = TextError{0, QStringLiteral("il file contiene caratteri nulli: non è un "
                                                 "report di testo")};
        return std::nullopt;
    }
    return Reader(text).read(error);
}

// The UTF-8 mark is three bytes long and is cut off before decoding, otherwise the first line
// would not start with "[". Bytes without the mark are never tried as UTF-8.
QString DecodeLayoutFile(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return formats::FromWin1252(bytes);
}

QByteArray EncodeLayoutFile(const QString& text) {
    QString t = text;
    // All line ends become "\n" first and "\r\n" last. Without this first step "a\r\nb" would turn
    // into "a\n\nb" and gain an empty line.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return formats::ToWin1252(t);
}

} // namespace printengine
