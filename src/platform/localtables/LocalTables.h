#pragma once
// The toolkit's helpers around local tables: the folder of a table, the alternative names that
// keep users who share a working folder apart, the check of a table before it is filled and the
// removal of a table that was filled under an alternative name.

#include "LocalTable.h"

#include <QString>

// Makes the folder with all its missing parents and makes it the process's current directory.
// False, with nothing thrown, when the folder cannot be made or entered.
bool CreaCartella(const QString& cartella);

// The next name to try for a table in use: upper-cased, a final ".DB" dropped; when the last two
// characters are digits n, the name without them + n + 1 on at least two digits + ".DB"; otherwise
// the first five characters + "01.DB". "RIGHET.DB" -> "RIGHE01.DB" -> "RIGHE02.DB".
QString NomeTabellaAlternativo(const QString& nome);

enum class TEsitoVerifica { NonEsiste, EsisteLibera, EsisteOccupata };
// "Non Esiste", "Esiste Libera", "Esiste Occupata".
QString TestoEsitoVerifica(TEsitoVerifica esito);

// Closes the table, then: NonEsiste when its file does not exist. Otherwise it opens the table
// exclusively and empties it: EsisteLibera when that works, the table left open and empty. When
// it does not (held by another user, or a file that is no table, which is left untouched), the
// table is closed and renamed with NomeTabellaAlternativo, and tried again as long as a file of
// the new name exists: EsisteOccupata, the table keeping the last name tried, left open and empty
// when that file could be taken, closed when no file of that name exists. Callers create the
// table anew unless the answer is EsisteLibera.
// With `svuota` false, a table that can be taken keeps its rows and is left closed (for callers
// that make the file anew anyway); the names are tried the same way.
TEsitoVerifica VerificaTabella(TLocalTable& tabella, bool svuota = true);

// When the table's name is not its standard name (compared ignoring case), closes it and deletes
// its file; a table under its standard name stays as it is, on disk. Never throws.
void EliminaTabellaAlternativa(TLocalTable& tabella, const QString& nomeStandard) noexcept;
