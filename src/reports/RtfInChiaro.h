#pragma once
// Rich text (RTF) turned into its plain text, as a rich-edit control shows it: the groups and
// control words read, paragraphs and line breaks as CR LF, tabs, the characters of "\'hh" (in
// Windows-1252) and "\uN" (its fallback characters skipped), and the destinations that carry no
// text of the document (font and colour tables, style sheets, information, pictures, "\*" groups)
// skipped. A text that does not begin with "{\rtf" is returned as it stands.

#include <QString>

namespace reports {

QString TestoDaRtf(const QString& rtf);

} // namespace reports
