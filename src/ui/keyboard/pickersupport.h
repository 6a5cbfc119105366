#pragma once

#include <QString>
#include <QWidget>

#include <string_view>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Pieces both pickers share: the header, the list surface, the footer. Internal to the pickers.

namespace tavren::pickersupport {

// "Count" formats carry one integer, written in the interface language's locale.
QString countText(std::string_view formatKey, int count);
// Makes `dialog` a picker: modal, 540 wide, in its parent's appearance, named by its title,
// with the symbol, title and subtitle at the top. Returns the column the list and footer go in.
QVBoxLayout* setUpDialog(QDialog* dialog, std::string_view symbol, std::string_view titleKey,
                         std::string_view subtitleKey);
// A widget drawing the strong card surface behind the list.
QWidget* listSurface(int height, QWidget* parent);
// A scroll area for the rows, transparent over the surface.
QScrollArea* rowsScrollArea(QWidget* content, QWidget* parent);
// The count on the left and Cancel on the right; Cancel rejects `dialog`.
void addFooter(QVBoxLayout* column, QLabel*& count, QPushButton*& cancel, QDialog* dialog);

} // namespace tavren::pickersupport
