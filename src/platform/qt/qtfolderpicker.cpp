#include "platform/qt/qtfolderpicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QWidget>

namespace tavren {

FolderPickerResult QtFolderPicker::pickFolder(const FolderPickerRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // From the home folder: the process's working folder (the clone, or / from the desktop) is
    // no place the user looks for a saved report.
    dialog.setDirectory(QDir::homePath());
    dialog.setWindowTitle(QString::fromStdString(request.title));
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(request.message));
    // The request comes from our own window; bring it and the dialog in front of other apps.
    if (auto* window = QApplication::activeWindow()) {
        window->raise();
        window->activateWindow();
    }
    const int response = dialog.exec();
    FolderPickerResult result{response, std::nullopt};
    const auto chosen = dialog.selectedFiles();
    if (response == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
        result.folder = std::filesystem::path(chosen.first().toStdString());
    return result;
}

} // namespace tavren
