#include "platform/qtclipboard/qtclipboard.h"
#include "support/privatehome.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace tavren;

namespace {

class QtClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    QtClipboard clipboard;
};

TEST_F(QtClipboardTest, StringsRoundTripAndCountChanges) {
    const auto before = clipboard.changeCount();
    ASSERT_TRUE(clipboard.setString("Grüße 👍🏽"));
    EXPECT_EQ(clipboard.string(), "Grüße 👍🏽");
    EXPECT_GT(clipboard.changeCount(), before);
    clipboard.clear();
    EXPECT_EQ(clipboard.string(), std::nullopt);
}

TEST_F(QtClipboardTest, ASavedTextAndImageComeBackWithBothTypes) {
    auto* mime = new QMimeData;
    mime->setText("caption");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime);

    const auto saved = clipboard.items();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(clipboard.setString("dictated"));
    clipboard.writeItems(saved);

    const QMimeData* restored = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->text(), "caption");
    ASSERT_TRUE(restored->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(restored->imageData()).pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(QtClipboardTest, WritingNoItemsLeavesItEmpty) {
    ASSERT_TRUE(clipboard.setString("dictated"));
    clipboard.writeItems({});
    EXPECT_TRUE(clipboard.items().empty());
}

} // namespace

int main(int argc, char** argv) {
    const auto home = tavren::usePrivateHomeUnlessGiven();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
