#include "platform/qtclipboard/qtpasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace tavren;

namespace {

class QtPasteboardTest : public ::testing::Test {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    QtPasteboard pasteboard;
};

TEST_F(QtPasteboardTest, StringsRoundTripAndCountChanges) {
    const auto before = pasteboard.changeCount();
    ASSERT_TRUE(pasteboard.setString("Grüße 👍🏽"));
    EXPECT_EQ(pasteboard.string(), "Grüße 👍🏽");
    EXPECT_GT(pasteboard.changeCount(), before);
    pasteboard.clear();
    EXPECT_EQ(pasteboard.string(), std::nullopt);
}

TEST_F(QtPasteboardTest, ASavedTextAndImageComeBackWithBothTypes) {
    auto* mime = new QMimeData;
    mime->setText("caption");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime);

    const auto saved = pasteboard.items();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(pasteboard.setString("dictated"));
    pasteboard.writeItems(saved);

    const QMimeData* restored = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->text(), "caption");
    ASSERT_TRUE(restored->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(restored->imageData()).pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(QtPasteboardTest, WritingNoItemsLeavesItEmpty) {
    ASSERT_TRUE(pasteboard.setString("dictated"));
    pasteboard.writeItems({});
    EXPECT_TRUE(pasteboard.items().empty());
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
