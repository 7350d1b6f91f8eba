#pragma once

#include <QDebug>
#include <QString>
#include <QVariant>
#include <optional>
#include <ostream>

// Readable GoogleTest failure messages for the Qt types the tests compare.

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QVariant& value, std::ostream* os) {
    QString text;
    QDebug(&text) << value;
    *os << text.toStdString();
}

inline void PrintTo(const std::optional<QString>& text, std::ostream* os) {
    if (text) {
        PrintTo(*text, os);
    } else {
        *os << "(nullopt)";
    }
}
