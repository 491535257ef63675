#include "controls.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>
#include <cstdio>

ConsoleError::ConsoleError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString ConsoleError::Message() const { return QString::fromStdString(what()); }

OptionGroup::OptionGroup(QWidget *parent) : QGroupBox(parent) {}

void OptionGroup::CollectItems()
{
    if (items)
        return;
    items = new QButtonGroup(this);
    items->setExclusive(true);
    int id = 0;
    for (QRadioButton *button : findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly))
        items->addButton(button, id++);
    connect(items, &QButtonGroup::idClicked, this, [this](int) { emit Click(); });
}

int OptionGroup::ItemCount() const { return items ? static_cast<int>(items->buttons().size()) : 0; }

int OptionGroup::ItemIndex() const { return items ? items->checkedId() : -1; }

void OptionGroup::SetItemIndex(int index)
{
    if (index < -1 || index >= ItemCount())
        throw ConsoleError(QStringLiteral("List index (%1) out of bounds").arg(index));
    if (index == -1) {
        // An exclusive group never lets its last checked button go.
        items->setExclusive(false);
        if (QAbstractButton *checked = items->checkedButton())
            checked->setChecked(false);
        items->setExclusive(true);
        return;
    }
    items->button(index)->setChecked(true);
}

void BindButton(QPushButton *button, QAction *action)
{
    auto show = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    show();
    QObject::connect(action, &QAction::changed, button, show);
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}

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

void DialogPrompter::ShowMessage(const QString &text)
{
    QMessageBox::information(owner, QGuiApplication::applicationDisplayName(), text);
}

void DialogPrompter::ShowError(const QString &text)
{
    QMessageBox::critical(owner, QStringLiteral("Rotorpanel"), text);
}

bool DialogPrompter::InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

void CentreOnScreen(QWidget *dialog)
{
    QScreen *screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog->move(frame.topLeft());
}
