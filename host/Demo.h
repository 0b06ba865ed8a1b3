#pragma once
// The two halves of the demo data: the company's archive and production database (the long
// part), and the user database (users, parameters, digest).

#include "HostCore.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace hostcore {

// Fills DemoArchivePath(home) and DemoProductionPath(home); returns what it wrote (users 0).
// With a server, "DBProduzLanci" names the production database through it.
DemoSummary FillDemoArchive(const QString& home, int launches, const QString& server = {});
// Fills the user database of home: the demo users, their parameters and digests. With a server,
// "Archivio" names the archive through it.
int FillDemoUsers(const QString& home, const QString& server = {});

// The digest of a user's parameters as the parameter writes store it in UTENTI.DORVANE:
// "[section]\nname=value\n..." for rows ordered by section and insertion.
struct DorvaneRow {
    QString section, name, value;
};
QString DorvaneDigest(const std::vector<DorvaneRow>& rows);

// The fixed calendar of the demo: its launches are created up to this moment.
QDateTime DemoNow();

} // namespace hostcore
