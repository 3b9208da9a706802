/*
 * Builds the text of a modal box piece by piece as HTML and shows it over the given parent.
 * Version, licence, homepage and Qt version are compile-time strings; an empty licence gets a
 * sentence of its own, an empty homepage leaves its paragraph out.
 */
#include "ui/aboutbox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {
// A free function has no class to name its translation context, so the texts are looked up under
// "MainWindow".
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}
} // namespace

void showAboutBox(QWidget *parent)
{
    // Both come from the build (the project's declarations); nothing is said that it does not
    // declare.
    const QString licence = QStringLiteral(KESTRUNE_LICENSE);
    const QString homepage = QStringLiteral(KESTRUNE_HOMEPAGE);

    QString text =
        QStringLiteral("<h3>%1</h3>").arg(tr("Kestrune %1").arg(QStringLiteral(KESTRUNE_VERSION)));
    text += QStringLiteral("<p>%1</p>")
                .arg(tr("Extracts WordPress site backups stored as .wpress archives. It only reads "
                        "archives; it never writes or changes one.")
                         .toHtmlEscaped());
    // Escaped after the licence is filled in, so a "<" or "&" in it shows as a character.
    text += QStringLiteral("<p>%1</p>")
                .arg((licence.isEmpty() ? tr("No licence has been declared for this build.")
                                        : tr("Licence: %1").arg(licence))
                         .toHtmlEscaped());
    if (!homepage.isEmpty())
        text += QStringLiteral("<p><a href=\"%1\">%2</a></p>")
                    .arg(homepage.toHtmlEscaped(), homepage.toHtmlEscaped());
    text += QStringLiteral("<p><small>%1</small></p>")
                .arg(tr("Built with Qt %1.").arg(QStringLiteral(QT_VERSION_STR)).toHtmlEscaped());

    QMessageBox box(QMessageBox::Information, tr("About Kestrune"), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    box.exec();
}
