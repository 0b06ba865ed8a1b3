#pragma once
// The lookup entry of the sibling library "OrtisF.dll" (libOrtisF.so), as the module calls it.
//
//   int32_t ShowQXTRicercheFormY(int32_t utente, int32_t riservato, const char* comando,
//                                char16_t** risultato);
//
// utente: the user number; riservato: always 0; comando: the "<QXTForm>" command, zero-terminated,
// Windows-1252; risultato: points to a variable holding null on entry. The library shows its modal
// lookup window and, when the user chooses a row, stores there a zero-terminated UTF-16 text that
// it allocated with malloc(); the caller owns it and releases it with free(). The return value is
// not looked at. The call returns when the user has chosen or given up.

#include <cstdint>

extern "C" {
typedef int32_t (*ShowQXTRicercheFormY_t)(int32_t utente, int32_t riservato, const char* comando,
                                          char16_t** risultato);
}
