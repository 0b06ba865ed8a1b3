#pragma once
// Statement text handling without a connection: ":NAME" parameters and script splitting.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace sqltext {

// A statement whose ":NAME" parameters (outside quotes and comments) became "?".
struct ParsedStatement {
    QString text;      // what goes to the server
    QStringList names; // distinct names, in first-appearance order
    std::vector<int>
        markers; // for each "?" of text, its index in names; -1 for a "?" written as such
};
ParsedStatement ParseParameters(const QString& sql);

// The statement with each ":NAME" parameter (outside quotes and comments, as ParseParameters
// finds them) written as the text that `text` gives for its name; a parameter it gives nothing
// for stays as written.
QString ReplaceParameters(const QString& sql,
                          const std::function<std::optional<QString>(const QString& name)>& text);

// The statements of a script: ended by ";" or by the terminator that "SET TERM x ;" sets,
// comments removed, blank statements and the SET TERM commands left out. Terminators inside
// quotes do not count. Each statement is trimmed and has no terminator.
QStringList SplitScript(const QString& script);

} // namespace sqltext
