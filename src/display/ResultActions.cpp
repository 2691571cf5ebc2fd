#include "display/ResultActions.h"

#include "core/UiText.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStandardPaths>

namespace zanfo {

namespace {

constexpr char ProposedFileName[] = "traduction.png";  // in both interface languages

QString text(const char* french, const char* english)
{
    return QString::fromUtf8(uiText(french, english));
}

QByteArray pngData(const QImage& picture)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {};
    return data;
}

// Nothing is reported: a file that cannot be written leaves everything as it was.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

QString startFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath();
}

}  // namespace

bool isCopyKey(const QKeyEvent& event)
{
    constexpr Qt::KeyboardModifiers Considered =
        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    return event.key() == Qt::Key_C && (event.modifiers() & Considered) == Qt::ControlModifier;
}

void copyPicture(const QImage& picture)
{
    if (!picture.isNull())
        QGuiApplication::clipboard()->setImage(picture);
}

void offerToSave(const QImage& picture, QWidget* parent)
{
    if (picture.isNull())
        return;
    // Encoded before the dialog opens; a picture that cannot be encoded offers nothing.
    const QByteArray png = pngData(picture);
    if (png.isEmpty())
        return;

    // Qt's own dialog, so that it looks and behaves the same on every desktop. It is modal but not run
    // in a nested event loop: the window's event handlers return at once.
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter("PNG (*.png)");
    dialog->setDefaultSuffix("png");
    dialog->setDirectory(startFolder());
    dialog->selectFile(ProposedFileName);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [png](const QString& path) { writeFile(path, png); });
    dialog->show();
}

void showResultMenu(QWidget* parent, const QPoint& globalPosition, ResultMenuActions actions)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(text("Copier l’image (Ctrl+C)", "Copy Image (Ctrl+C)"), menu, actions.copy);
    menu->addAction(text("Enregistrer en PNG…", "Save as PNG…"), menu, actions.save);
    menu->addSeparator();
    menu->addAction(text("Fermer (Échap)", "Close (Esc)"), menu, actions.close);
    menu->popup(globalPosition);
}

}  // namespace zanfo
