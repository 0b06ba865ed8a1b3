#pragma once
// The block text of the layout files, read into a tree without interpreting it.
//
// A top-level section is a line "[Name]" that is not followed by a line "{"; its content runs to
// the next section. A nested block is a line "[Name]" followed by a line "{", its content and a
// line "}". Content lines are "key=value" (split at the first "="), item lines beginning with ","
// (the column and paragraph lines of the older files) and nested blocks. Indentation (TABs and
// spaces) and blank lines carry no meaning. Lines of any other form are ignored.
//
// The reader refuses a text that is not a layout: one whose first non-blank line is not a section,
// one containing NUL characters, a "{" or "}" out of place and a block left open, each reported
// with the line where it was found.

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>
#include <vector>

class QByteArray;

namespace printengine {

struct LayoutValue {
    QString key;   // empty for an item line
    QString value; // for an item line the whole line
    int line = 0;  // 1-based line number in the text
};

struct LayoutBlock {
    QString name;
    int line = 0;
    std::vector<LayoutValue> values; // key=value lines in file order
    std::vector<LayoutValue> items;  // item lines in file order
    std::vector<LayoutBlock> blocks; // nested blocks in file order

    // The first value of that key (keys compared without regard to case), or null.
    const LayoutValue* find(QStringView key) const;
    QString value(QStringView key, const QString& defaultValue = QString()) const;
    bool has(QStringView key) const { return find(key) != nullptr; }
    // The first nested block of that name (case-insensitive), or null.
    const LayoutBlock* block(QStringView name) const;
    // Follows nested blocks by name; null when one is missing.
    const LayoutBlock* path(std::initializer_list<QStringView> names) const;
    std::vector<const LayoutBlock*> blocksNamed(QStringView name) const;
};

struct LayoutText {
    std::vector<LayoutBlock> sections;

    const LayoutBlock* section(QStringView name) const;
    std::vector<const LayoutBlock*> sectionsNamed(QStringView name) const;
};

struct TextError {
    int line = 0; // 0 when the problem concerns the whole text
    QString message;
};

std::optional<LayoutText> ReadLayoutText(const QString& text, TextError* error);

// Layout files are Windows-1252 text.
QString DecodeLayoutFile(const QByteArray& bytes);
QByteArray EncodeLayoutFile(const QString& text); // line ends written as CR LF

} // namespace printengine
