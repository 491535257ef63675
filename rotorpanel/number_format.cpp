#include "number_format.h"

#include "console_error.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>

QChar DecimalSeparator()
{
    static const QChar separator = [] {
        const QString text = QLocale::system().decimalPoint();
        return text.size() == 1 ? text.at(0) : QChar('.');
    }();
    return separator;
}

QString FormatFixed(double value, int decimals)
{
    // The C library rounds the exact binary value (ties to even); the C
    // locale's radix character may differ from the user's, so it is put in
    // afterwards.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    QString text = QString::fromLatin1(buffer);
    for (QChar &ch : text)
        if (!ch.isDigit() && !ch.isLetter() && ch != QChar('-'))
            ch = DecimalSeparator();
    return text;
}

double StrToFloat(const QString &text)
{
    const QString sep = QRegularExpression::escape(QString(DecimalSeparator()));
    const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+(%1\\d*)?|%1\\d+)([eE][+-]?\\d+)?\\s*$").arg(sep));
    bool ok = number.match(text).hasMatch();
    double value = 0.0;
    if (ok) {
        QString plain = text.trimmed();
        plain.replace(DecimalSeparator(), QChar('.'));
        value = plain.toDouble(&ok);
    }
    if (!ok || !std::isfinite(value))
        throw ConsoleError(QStringLiteral("\"%1\" is not a valid number").arg(text));
    return value;
}

int StrToIntDef(const QString &text, int fallback)
{
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+$"));
    if (!whole.match(text).hasMatch())
        return fallback;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}
