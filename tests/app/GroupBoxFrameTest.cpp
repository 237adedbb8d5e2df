// The settings panel's group boxes as drawn: in every style the frame's top line runs through
// the title and every field lies below it, measured in a grab of the real window.
#include "app/Form1.h"
#include "app/TGroupBox.h"
#include "app/TRadioGroup.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The first row, from the top, whose pixel in column x differs from the row above the frame.
int topLineRow(const QImage& image, int x) {
    const QRgb background = image.pixel(x, 0);
    for (int y = 1; y < image.height(); ++y)
        if (image.pixel(x, y) != background)
            return y;
    return -1;
}

void expectTitleOnLineAndFieldsBelow(TGroupBox* box) {
    SCOPED_TRACE(box->title().toStdString());
    const QImage image = box->grab().toImage();
    // Right of the title, and right of every field: only the frame is drawn there.
    const int line = topLineRow(image, box->width() - 4);
    ASSERT_GE(line, 0);
    const QRect title = box->titleRect();
    EXPECT_GT(line, title.top());
    EXPECT_LT(line, title.bottom());
    // The title's text is drawn where the line is not.
    bool textDrawn = false;
    for (int x = title.left(); x <= title.right(); ++x)
        textDrawn |= image.pixel(x, line) != image.pixel(box->width() - 4, line);
    EXPECT_TRUE(textDrawn);
    for (QWidget* field : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!field->isVisibleTo(box))
            continue;
        SCOPED_TRACE(field->metaObject()->className());
        EXPECT_GT(field->geometry().top(), line + 1); // below the line's both pixels
    }
}

} // namespace

TEST(GroupBoxFrame, TitleOnTheLineAndFieldsBelowInEveryStyle) {
    const QString beforeName = QApplication::style()->name();
    const QPalette beforePalette = QApplication::palette();
    QPalette dark = beforePalette;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Light, QColor(0x60, 0x60, 0x60));
    dark.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    for (const char* name : {"Fusion", "Windows"})
        for (const bool darkPalette : {false, true}) {
            SCOPED_TRACE(std::string(name) + (darkPalette ? ", dark" : ""));
            QStyle* style = QStyleFactory::create(QString::fromLatin1(name));
            ASSERT_NE(style, nullptr);
            QApplication::setStyle(style); // the application owns it from here
            QApplication::setPalette(darkPalette ? dark : style->standardPalette());
            TForm1 f;
            f.Panel1->show();
            f.show();
            for (TGroupBox* box :
                 {static_cast<TGroupBox*>(f.GBset), static_cast<TGroupBox*>(f.GroupBox1),
                  static_cast<TGroupBox*>(f.rg_sound)})
                expectTitleOnLineAndFieldsBelow(box);
        }
    QApplication::setStyle(beforeName);
    QApplication::setPalette(beforePalette);
}
