#include "SqlText.h"

#include <QRegularExpression>

namespace sqltext {

namespace {

bool IsIdentStart(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
}

bool IsIdentPart(QChar c) {
    return IsIdentStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           c == QLatin1Char('$');
}

// Index just past the quoted text that starts at i (s[i] is the quote); a doubled quote is
// part of the text. An unterminated quote runs to the end.
int SkipQuoted(const QString& s, int i) {
    const QChar q = s[i];
    const int n = int(s.size());
    for (++i; i < n; ++i) {
        if (s[i] == q) {
            if (i + 1 < n && s[i + 1] == q)
                ++i;
            else
                return i + 1;
        }
    }
    return n;
}

// Index of the end of the comment starting at i, or -1 when no comment starts there. Line
// comments end before their line feed.
int SkipComment(const QString& s, int i) {
    const int n = int(s.size());
    if (i + 1 >= n)
        return -1;
    if (s[i] == QLatin1Char('-') && s[i + 1] == QLatin1Char('-')) {
        const int eol = int(s.indexOf(QLatin1Char('\n'), i));
        return eol < 0 ? n : eol;
    }
    if (s[i] == QLatin1Char('/') && s[i + 1] == QLatin1Char('*')) {
        const int end = int(s.indexOf(QLatin1String("*/"), i + 2));
        return end < 0 ? n : end + 2;
    }
    return -1;
}

// Copies the statement to `out`: quoted text and comments as they are; each ":NAME" parameter
// outside them goes to `parameter` (its name and its text as written) to be written, and each
// "?" outside them is reported to `questionMark` before it is copied.
template <class P, class Q>
void Walk(const QString& sql, QString& out, P&& parameter, Q&& questionMark) {
    out.reserve(sql.size());
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int end = SkipQuoted(sql, i);
            out += QStringView(sql).mid(i, end - i);
            i = end;
            continue;
        }
        const int commentEnd = SkipComment(sql, i);
        if (commentEnd >= 0) {
            out += QStringView(sql).mid(i, commentEnd - i);
            i = commentEnd;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n && IsIdentStart(sql[i + 1])) {
            int end = i + 1;
            while (end < n && IsIdentPart(sql[end]))
                ++end;
            parameter(sql.mid(i + 1, end - i - 1), QStringView(sql).mid(i, end - i));
            i = end;
            continue;
        }
        if (c == QLatin1Char('?'))
            questionMark();
        out += c;
        ++i;
    }
}

} // namespace

ParsedStatement ParseParameters(const QString& sql) {
    ParsedStatement out;
    Walk(
        sql, out.text,
        [&](const QString& name, QStringView) {
            int index = -1;
            for (int k = 0; k < out.names.size(); ++k) {
                if (out.names[k].compare(name, Qt::CaseInsensitive) == 0) {
                    index = k;
                    break;
                }
            }
            if (index < 0) {
                index = int(out.names.size());
                out.names.append(name);
            }
            out.markers.push_back(index);
            out.text += QLatin1Char('?');
        },
        [&] { out.markers.push_back(-1); });
    return out;
}

QString ReplaceParameters(const QString& sql,
                          const std::function<std::optional<QString>(const QString& name)>& text) {
    QString out;
    Walk(
        sql, out,
        [&](const QString& name, QStringView written) {
            if (const std::optional<QString> t = text(name))
                out += *t;
            else
                out += written;
        },
        [] {});
    return out;
}

QStringList SplitScript(const QString& script) {
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString terminator = QStringLiteral(";");
    QString current;
    const int n = int(script.size());
    int i = 0;

    auto finish = [&] {
        const QString stmt = current.trimmed();
        current.clear();
        if (stmt.isEmpty())
            return;
        const QRegularExpressionMatch m = setTerm.match(stmt);
        if (m.hasMatch())
            terminator = m.captured(1);
        else
            statements.append(stmt);
    };

    while (i < n) {
        const QChar c = script[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int end = SkipQuoted(script, i);
            current += QStringView(script).mid(i, end - i);
            i = end;
            continue;
        }
        const int commentEnd = SkipComment(script, i);
        if (commentEnd >= 0) {
            current += QLatin1Char(' ');
            i = commentEnd;
            continue;
        }
        if (QStringView(script).mid(i).startsWith(terminator, Qt::CaseInsensitive)) {
            finish();
            i += int(terminator.size());
            continue;
        }
        current += c;
        ++i;
    }
    finish();
    return statements;
}

} // namespace sqltext
