#include "platform/qt/qtfolderpicker.h"
#include "support/privatehome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>

namespace tavren {
namespace {

// Plays the user: once the modal dialog runs, chooses `folder` (or cancels when empty).
void answerDialog(const QString& folder) {
    QTimer::singleShot(0, [folder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Save Diagnostic Report");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Save Report");
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(folder);
        dialog->selectFile(folder);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides the public slot
    });
}

TEST(QtFolderPickerTest, ReturnsTheChosenFolderOrNoneWhenCancelled) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QtFolderPicker picker;
    const FolderPickerRequest request{"Save Diagnostic Report", "Save Report", "Choose a folder"};

    answerDialog(temp.path());
    const auto chosen = picker.pickFolder(request);
    EXPECT_EQ(chosen.response, QDialog::Accepted);
    ASSERT_TRUE(chosen.folder.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(*chosen.folder, temp.path().toStdString()));

    answerDialog({});
    const auto cancelled = picker.pickFolder(request);
    EXPECT_EQ(cancelled.response, QDialog::Rejected);
    EXPECT_FALSE(cancelled.folder.has_value());
}

} // namespace
} // namespace tavren

// A widget test: its own QApplication main in place of the shared one.
int main(int argc, char** argv) {
    const auto home = tavren::usePrivateHomeUnlessGiven();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
