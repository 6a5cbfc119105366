#pragma once

#include "ui/kit/kitfont.h"

#include <QApplication>
#include <QFont>

namespace tavren::test {

// The application font at `scale` times the size the kit is drawn for, as a user who enlarged
// the desktop font has it, for the life of the object. Widgets made meanwhile take it.
class LargerApplicationFont {
public:
    explicit LargerApplicationFont(double scale) : m_saved(QApplication::font()) {
        QFont larger = m_saved;
        larger.setPointSizeF(KitFont::kReferencePointSize * scale);
        QApplication::setFont(larger);
    }
    ~LargerApplicationFont() { QApplication::setFont(m_saved); }
    LargerApplicationFont(const LargerApplicationFont&) = delete;
    LargerApplicationFont& operator=(const LargerApplicationFont&) = delete;

private:
    QFont m_saved;
};

} // namespace tavren::test
