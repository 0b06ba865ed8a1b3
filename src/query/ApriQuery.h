#pragma once
// The opening of the query builder from a grid: its own connection to the grid's database with
// the same parameters, a transaction with the parameters of the table's, the folders from the
// parameter file when the grid gives none, the builder shown modally, and everything ended in
// order when it closes.

#include "ApriFormQuery.h"

#include <QString>

namespace query {

// Installs the builder as the grid's query entry.
void InstallaApriFormQuery();

// The steps of the opening, for the grid's door.
void ApriFormQueryBuilder(const TApriFormQueryArgomenti& argomenti);

// The parameter file the builder reads: the fixed fallback file also for an empty path.
QString FileIniQuery(const QString& fileIni);

// The working and program directories: as given, else the company's "Directory di lavoro" and
// "Directory bin" of the parameter file, whose default ("C:\WINDOWS") is the base directory.
struct TCartelleQuery {
    QString DirectoryLavoro;
    QString DirectoryBase;
};
TCartelleQuery CartelleQuery(const QString& fileIni, const QString& ditta,
                             const QString& directoryLavoro, const QString& directoryBase);

} // namespace query
