// Numbers typed and shown in the user's format (the rules are the console
// core's; the separator is Qt's view of the system locale).
#ifndef ROTORPANEL_NUMBER_FORMAT_H
#define ROTORPANEL_NUMBER_FORMAT_H

#include <QChar>
#include <QString>

#include <string>

// The decimal separator of the user's number format, read from the system
// locale the first time it is needed (a full stop when the locale has none).
QChar DecimalSeparator();
// The same, as the console core takes it.
std::string DecimalSeparatorText();

// "%.Nf" with the user's decimal separator and no digit grouping.
QString FormatFixed(double value, int decimals);

// Text in the user's format to a number; raises console::ConsoleError when the text
// is not a number (empty, a lone separator, two separators, other letters).
double StrToFloat(const QString &text);

// Whole number in decimal, or the default when the text is not one.
int StrToIntDef(const QString &text, int fallback);

#endif
