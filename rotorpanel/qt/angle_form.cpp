/*
 * Joins the angle window to console::TAngleDialog, which holds the dialog's rules and reaches the
 * widgets through a QtDialogView. Button clicks go straight to that core, while key presses in
 * either edit pass through eventFilter and Edit1KeyPress first.
 */
#include "angle_form.h"
#include "ui_angle_form.h"

#include "number_format.h"
#include "qt_dialog_view.h"

#include <QKeyEvent>

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent) : TModalForm(parent), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    // The key filter's separator is the one the locale had at start.
    DecimalSeparator();
    FixDesignSize();
    view = std::make_unique<QtDialogView>(
        *this, std::initializer_list<const char *>{"Label1", "Edit1", "Label2", "Edit2", "Button1", "Button2",
                                                   "CheckBox1"});
    // The core is built on *view, so the view must exist first. The members are declared in the
    // same order, which destroys the core before the view.
    core = std::make_unique<console::TAngleDialog>(*view);
    core->FormCreate();
    ui->Edit1->installEventFilter(this);
    ui->Edit2->installEventFilter(this);
    connect(ui->Button1, &QPushButton::clicked, this, [this] { core->Button1Click(); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { core->Button2Click(); });
}

TForm2::~TForm2() = default;

bool TForm2::AskAngles(int RotorCount) { return core->AskAngles(RotorCount); }

void TForm2::Edit1KeyPress(QObject *, QChar &Key)
{
    char32_t key = Key.unicode();
    console::TAngleDialog::Edit1KeyPress(key, DecimalSeparator().unicode());
    Key = QChar(static_cast<char16_t>(key));
}

QLineEdit *TForm2::Edit1() const { return ui->Edit1; }
QLineEdit *TForm2::Edit2() const { return ui->Edit2; }
QCheckBox *TForm2::CheckBox1() const { return ui->CheckBox1; }

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Only typed characters reach the filter: shortcuts (copy, paste) and
    // editing keys without a character (arrows, Delete) work as usual.
    const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    // Delete and Tab can carry a control character as their text, so they are recognised by key
    // code and let through.
    if (key->text().isEmpty() || shortcut || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab ||
        key->key() == Qt::Key_Backtab)
        return QDialog::eventFilter(watched, event);
    // One rejected character drops the whole event: returning true keeps it from the edit. ch is a
    // copy, so the filter can only pass or block text, not alter it.
    for (QChar ch : key->text()) {
        Edit1KeyPress(watched, ch);
        if (ch.isNull())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
