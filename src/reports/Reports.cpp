/*
 * Resolves paths written without regard to letter case by matching each part against the real
 * directory entries, and registers the report handlers that the build switches include with the
 * builder window class.
 */
#include "Reports.h"

#include "IBLquery.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace reports {

QString PercorsoSotto(const QString& base, const QString& relativo) {
    QString percorso = paths::ToNative(base);
    while (percorso.size() > 1 && percorso.endsWith(QLatin1Char('/')))
        percorso.chop(1);
    bool esiste = QFileInfo(percorso).isDir();
    static const QRegularExpression separatori(QStringLiteral("[\\\\/]+"));
    for (const QString& parte : relativo.split(separatori, Qt::SkipEmptyParts)) {
        QString nome = parte;
        if (esiste) {
            const QStringList voci =
                QDir(percorso).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            // An exact match wins, so with both "Report" and "report" present the spelling asked
            // for is kept; otherwise the first entry equal but for case is taken.
            if (!voci.contains(parte))
                for (const QString& v : voci)
                    if (v.compare(parte, Qt::CaseInsensitive) == 0) {
                        nome = v;
                        break;
                    }
        }
        percorso += QLatin1Char('/') + nome;
        // Once a part is missing or is a plain file, no later directory is listed and the
        // remaining parts are appended as written.
        esiste = esiste && QFileInfo(percorso).isDir();
    }
    return percorso;
}

void InstallaReport() {
#ifdef VERDIX_REPORTS_STAMPA
    TIBLQueryForm::ImpostaAllestimento(QStringLiteral("stampa"), &AllestisciStampa);
#endif
#ifdef VERDIX_REPORTS_ESPORTAZIONE
    TIBLQueryForm::ImpostaAllestimento(QStringLiteral("esportazione"), &AllestisciEsportazione);
#endif
#ifdef VERDIX_REPORTS_GRAFICO
    TIBLQueryForm::ImpostaAllestimento(QStringLiteral("grafico"), &AllestisciGrafico);
#endif
}

} // namespace reports
