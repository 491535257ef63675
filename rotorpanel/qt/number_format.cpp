/*
 * Adapts the console core's number functions to QString, handing each conversion to them as UTF-8
 * text. The separator is read from the system locale on first use and then kept.
 */
#include "number_format.h"

#include "core/number_rules.h"

#include <QLocale>

QChar DecimalSeparator()
{
    static const QChar separator = [] {
        const QString text = QLocale::system().decimalPoint();
        // A separator longer than one character cannot be held in a QChar, so a point stands in
        // for it.
        return text.size() == 1 ? text.at(0) : QChar('.');
    }();
    return separator;
}

std::string DecimalSeparatorText() { return QString(DecimalSeparator()).toStdString(); }

QString FormatFixed(double value, int decimals)
{
    return QString::fromStdString(console::FormatFixed(value, decimals, DecimalSeparatorText()));
}

double StrToFloat(const QString &text)
{
    return console::StrToFloat(text.toStdString(), DecimalSeparatorText());
}

int StrToIntDef(const QString &text, int fallback) { return console::StrToIntDef(text.toStdString(), fallback); }
