#pragma once
// Text conversions of the spreadsheet libraries, without Qt on the way of every cell: the
// Windows-1252 bytes of the archive's texts and the UTF-8 of the converted text files into the
// UTF-16 of ".xls" cells and the UTF-8 of ".xlsx" cells.

#include <cstddef>
#include <string>

namespace xls {

// Appends the characters of Windows-1252 bytes.
void Win1252ToUtf16(const char* s, size_t n, std::u16string& out);
void Win1252ToUtf8(const char* s, size_t n, std::string& out);
// Appends the characters of UTF-8 bytes; a malformed sequence gives U+FFFD.
void Utf8ToUtf16(const char* s, size_t n, std::u16string& out);

} // namespace xls
