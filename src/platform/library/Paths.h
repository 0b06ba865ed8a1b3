#pragma once
// Paths as the system stores and composes them ("\" or "/" separators, drive letters, UNC names)
// and the machine settings that locate the installation.

#include <QString>

namespace paths {

// A stored or composed path as a native one: every "\" becomes "/" and runs of separators collapse
// into one. A UNC name ("\\server\share\...") keeps its two leading backslashes as text and gets
// "/" after them ("\\server/share/..."): such a path names no local file, so opening it fails
// instead of silently meaning "/server/share"; IsUncPath tells callers to reason about it.
// Drive letters are kept as text ("C:\Dati" -> "C:/Dati").
QString ToNative(const QString& stored);

// `dir` and `name` joined by one separator, as a native path; `name` alone when `dir` is empty.
QString Join(const QString& dir, const QString& name);

// `path` ending in a separator: unchanged when it already ends in "\" or "/", else with "\" added
// when it uses backslashes only, "/" otherwise. An empty path stays empty (not the root).
QString WithTrailingSeparator(const QString& path);

// The directory part without its final separator, except for a root ("C:\", "/", "\").
// Both separators accepted; a drive prefix "C:" counts as a directory ("C:x" -> "C:").
QString ExtractFileDir(const QString& path);
// The part after the last separator (or after a drive prefix).
QString ExtractFileName(const QString& path);

bool IsUncPath(const QString& path);      // begins with two backslashes
bool HasDriveLetter(const QString& path); // "C:", "C:\..." or "C:/..."

// The directory of the running executable (from /proc/self/exe), with a trailing "/".
QString ExecutableDirectory();
// VERDIX_HOME when set and not empty (made absolute), else ExecutableDirectory(); trailing "/".
QString BaseDirectory();

// The fallback parameter file: VERDIX_DORVANE_INI when set and not empty, else BaseDirectory() +
// "dorvane.ini".
QString DorvaneIniFallback();

// The administrator password of the database server, read in this order: the environment variable
// VERDIX_ISC_PASSWORD (when not empty); the first line of the file named by
// VERDIX_ISC_PASSWORD_FILE, which must be a regular file that only its owner can access
// (mode & 077 == 0) and whose first line is not empty; the factory value. A password file that is
// refused or unreadable counts as absent: the next source is used and `error`, when given, receives
// the reason (never the password). `error` is cleared when there is nothing to report.
// The password must never be logged, shown or written to a file.
QString AdminPassword(QString* error = nullptr);

} // namespace paths
