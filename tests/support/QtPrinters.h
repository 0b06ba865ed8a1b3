#pragma once
// Qt values in the failure messages of the tests, as readable UTF-8 text. Without these gtest
// prints a QString or a QByteArray as a list of its characters and a QVariant or a QDate as a dump
// of its bytes. gtest looks PrintTo up by argument-dependent lookup, which for Qt's classes (in
// the global namespace) finds these global overloads; every test that compares Qt values
// includes this one header, so that there is one definition of each.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#if __has_include(<QColor>)
#include <QColor>
#endif

#include <cstdio>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (i > 0)
            *os << ", ";
        PrintTo(l[i], os);
    }
    *os << '}';
}

// Valid UTF-8 as it is, anything else byte by byte; control characters escaped.
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(b);
    const bool readable = !utf8.hasError();
    *os << '"';
    for (const char c : b) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || u == '"' || u == '\\' || (u >= 0x80 && !readable)) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", u);
            *os << esc;
        } else {
            *os << c;
        }
    }
    *os << '"';
}

inline void PrintTo(const QDate& d, std::ostream* os) {
    *os << (d.isValid() ? d.toString(Qt::ISODate).toStdString() : std::string("QDate()"));
}

inline void PrintTo(const QTime& t, std::ostream* os) {
    *os << (t.isValid() ? t.toString(Qt::ISODateWithMs).toStdString() : std::string("QTime()"));
}

inline void PrintTo(const QDateTime& t, std::ostream* os) {
    *os << (t.isValid() ? t.toString(Qt::ISODateWithMs).toStdString() : std::string("QDateTime()"));
}

inline void PrintTo(const QPoint& p, std::ostream* os) {
    *os << "QPoint(" << p.x() << ", " << p.y() << ')';
}
inline void PrintTo(const QPointF& p, std::ostream* os) {
    *os << "QPointF(" << p.x() << ", " << p.y() << ')';
}
inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << "QSize(" << s.width() << ", " << s.height() << ')';
}
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "QRectF(" << r.x() << ", " << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}

#if __has_include(<QColor>)
inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << (c.isValid() ? c.name(QColor::HexArgb).toStdString() : std::string("QColor()"));
}
#endif

inline void PrintTo(const QVariant& v, std::ostream* os);

inline void PrintTo(const QVariantList& l, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (i > 0)
            *os << ", ";
        PrintTo(l[i], os);
    }
    *os << '}';
}

inline void PrintTo(const QVariantMap& m, std::ostream* os) {
    *os << '{';
    for (auto i = m.cbegin(); i != m.cend(); ++i) {
        if (i != m.cbegin())
            *os << ", ";
        *os << i.key().toStdString() << ": ";
        PrintTo(i.value(), os);
    }
    *os << '}';
}

// The type and the value: a null value of a type is told apart from an empty one, and an
// invalid QVariant from both.
inline void PrintTo(const QVariant& v, std::ostream* os) {
    if (!v.isValid()) {
        *os << "QVariant()";
        return;
    }
    *os << "QVariant(" << v.metaType().name() << ", ";
    if (v.isNull())
        *os << "null";
    else if (v.metaType().id() == QMetaType::QString)
        PrintTo(v.toString(), os);
    else if (v.metaType().id() == QMetaType::QByteArray)
        PrintTo(v.toByteArray(), os);
    else if (v.metaType().id() == QMetaType::QDate)
        PrintTo(v.toDate(), os);
    else if (v.metaType().id() == QMetaType::QTime)
        PrintTo(v.toTime(), os);
    else if (v.metaType().id() == QMetaType::QDateTime)
        PrintTo(v.toDateTime(), os);
    else if (v.metaType().id() == QMetaType::QVariantList)
        PrintTo(v.toList(), os);
    else if (v.metaType().id() == QMetaType::QStringList)
        PrintTo(v.toStringList(), os);
    else if (v.metaType().id() == QMetaType::QVariantMap)
        PrintTo(v.toMap(), os);
    else if (v.canConvert<QString>())
        *os << v.toString().toStdString();
    else
        *os << '?';
    *os << ')';
}
