// The password prompt: how it looks, and what exec() and password() give for each way of closing.

#include "tests/support/modalanswerer.h"
#include "ui/passworddialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// The search takes in nested children and matches the whole text, so a label with a mnemonic such
// as "&OK" would not be found. It gives null when no button fits, which looksAsAPasswordPrompt()
// checks before it goes on.
QPushButton *buttonNamed(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}
} // namespace

// Qt Test calls the private slots itself and pairs results() with results_data() by the suffix, so
// results() runs once per row.
class TestPasswordDialog : public QObject
{
    Q_OBJECT

private slots:
    void looksAsAPasswordPrompt();
    void results_data();
    void results();
};

void TestPasswordDialog::looksAsAPasswordPrompt()
{
    QWidget parent;
    PasswordDialog dialog(&parent);
    QCOMPARE(dialog.windowTitle(), QString("Enter Password"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.minimumWidth(), 300);
    QVERIFY(dialog.sizeHint().expandedTo(dialog.minimumSize()).width() >= 300);
    QCOMPARE(dialog.parentWidget(), &parent);

    // The search is recursive, so a count of one rules out a further label anywhere in the dialog,
    // and labels.first() can stand for it in the layout check below.
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(),
             QString("This backup file is password protected.\nPlease enter the password:"));

    const QList<QLineEdit *> edits = dialog.findChildren<QLineEdit *>();
    QCOMPARE(edits.size(), 1);
    QLineEdit *edit = edits.first();
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(edit->placeholderText(), QString("Password"));

    QPushButton *ok = buttonNamed(&dialog, "OK");
    QPushButton *cancel = buttonNamed(&dialog, "Cancel");
    QVERIFY(ok && cancel);
    // In a QDialog, Return in a line edit presses the default button, which is how Enter can work
    // as OK.
    QVERIFY(ok->isDefault());
    QVERIFY(ok->autoDefault());

    // Label, field, then the button row: a stretch, OK, Cancel.
    auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
    // qobject_cast gives null for another kind of layout, so the check comes before the pointer is
    // used; the same goes for row.
    QVERIFY(layout);
    QCOMPARE(layout->count(), 3);
    QCOMPARE(layout->itemAt(0)->widget(), labels.first());
    QCOMPARE(layout->itemAt(1)->widget(), edit);
    auto *row = qobject_cast<QHBoxLayout *>(layout->itemAt(2)->layout());
    QVERIFY(row);
    QCOMPARE(row->count(), 3);
    // spacerItem() is null for an item that holds a widget or a layout, so this proves that the
    // stretch comes first.
    QVERIFY(row->itemAt(0)->spacerItem());
    QCOMPARE(row->itemAt(1)->widget(), ok);
    QCOMPARE(row->itemAt(2)->widget(), cancel);
}

// closeBy picks the branch in results(); "close" has no test of its own there and falls to the
// last one. In the result column 1 is QDialog::Accepted and 0 is QDialog::Rejected.
void TestPasswordDialog::results_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("closeBy");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("password");

    // A trimmed password would be a different one, so the blanks at both ends must come back.
    QTest::newRow("OK gives the typed text, spaces included") << " my secret "
                                                              << "ok" << 1 << " my secret ";
    QTest::newRow("Enter in the field does the same as OK") << "s3cret"
                                                            << "enter" << 1 << "s3cret";
    // An empty password would decode encrypted content as if it were plain.
    QTest::newRow("OK does nothing while the field is empty") << ""
                                                              << "ok, then cancel" << 0 << "";
    QTest::newRow("Enter does nothing while the field is empty") << ""
                                                                 << "enter, then cancel" << 0 << "";
    QTest::newRow("Cancel forgets what was typed") << "s3cret"
                                                   << "cancel" << 0 << "";
    QTest::newRow("Escape forgets what was typed") << "s3cret"
                                                   << "escape" << 0 << "";
    QTest::newRow("closing the window forgets what was typed") << "s3cret"
                                                               << "close" << 0 << "";
}

void TestPasswordDialog::results()
{
    QFETCH(QString, typed);
    QFETCH(QString, closeBy);
    QFETCH(int, result);
    QFETCH(QString, password);

    PasswordDialog dialog;
    // exec() blocks until the dialog closes, so the callback is set up before it and has to close
    // the dialog itself.
    ModalAnswerer answerer([&](QWidget *modal) {
        QLineEdit *edit = modal->findChild<QLineEdit *>();
        // An empty string sends no keys, which leaves the field empty for the two "then cancel"
        // rows.
        QTest::keyClicks(edit, typed);
        if (closeBy == "ok")
            buttonNamed(modal, "OK")->click();
        else if (closeBy == "enter")
            QTest::keyClick(edit, Qt::Key_Return);
        else if (closeBy == "cancel")
            buttonNamed(modal, "Cancel")->click();
        else if (closeBy.endsWith(", then cancel")) {
            QVERIFY(!buttonNamed(modal, "OK")->isEnabled());
            if (closeBy.startsWith("ok"))
                buttonNamed(modal, "OK")->click();
            else
                QTest::keyClick(edit, Qt::Key_Return);
            // The attempt must leave the dialog open. Cancel then closes it, so that exec() can
            // return with 0.
            QVERIFY(modal->isVisible());
            buttonNamed(modal, "Cancel")->click();
        } else if (closeBy == "escape")
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            modal->close();
    });
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().className, QString("PasswordDialog"));
    // Read after the dialog has closed, as a caller would: the typed text after 1, an empty string
    // after 0.
    QCOMPARE(dialog.password(), password);
}

// Widgets need a QApplication, which this macro makes. Q_OBJECT in a .cpp file needs its moc
// output included below.
QTEST_MAIN(TestPasswordDialog)
#include "tst_passworddialog.moc"
