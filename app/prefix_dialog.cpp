/*
 * Lets the player choose a Wine prefix in a modal list and hands the choice to the platform.
 * askForPrefix deals in plain strings and gives back an index; pickPrefix takes the strings from
 * the platform and returns that index to it, so both sides must mean the same order.
 */
#include "app/prefix_dialog.h"

#include "app/message_box.h"
#include "game/platform.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

std::optional<std::size_t> askForPrefix(const std::vector<std::string>& choices, QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName("PrefixDialog");
    dialog.setWindowTitle(QApplication::applicationDisplayName());
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel("StarCraft is installed in more than one Wine prefix. Choose the one that Quorvane "
                            "works on; it is used again at the next start.",
                            &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* list = new QListWidget(&dialog);
    list->setObjectName("PrefixList");
    // A long folder is cut in its middle, where the launchers' folders are alike; the tooltip
    // shows it whole.
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are added in the order of choices, which is what lets the row number serve as the index
    // returned.
    for (const std::string& choice : choices) {
        auto* item = new QListWidgetItem(QString::fromStdString(choice), list);
        item->setToolTip(item->text());
    }
    list->setCurrentRow(0);
    // Wide enough for the longest entry, up to 900 pixels; beyond that the text is elided, as the
    // horizontal scroll bar is off.
    list->setMinimumWidth(std::min(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 8, 900));
    // Shows up to 8 rows and scrolls for more: with rows 20 high and a frame of 1, 3 choices give
    // 62 pixels and 12 give 162.
    list->setFixedHeight(list->sizeHintForRow(0) * std::min(static_cast<int>(choices.size()), 8)
                         + 2 * list->frameWidth());
    layout->addWidget(list);
    // Activating a row, by Enter or a double click, accepts the dialog just as OK does.
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    const int row = dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
    // Cancel gives -1, and so does OK when no row is current, as in an empty list.
    if (row < 0 || row >= static_cast<int>(choices.size()))
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

bool pickPrefix(quorvane::Platform& platform, QWidget* parent)
{
    const std::optional<std::size_t> picked = askForPrefix(platform.choices(), parent);
    if (!picked)
        return false;
    // A problem here concerns the next start alone, so it is shown and the pick still counts as
    // made.
    if (const std::optional<std::string> problem = platform.choose(*picked))
        showStandardError(parent, QString::fromStdString("Your choice is used now, but it could not be remembered "
                                                         "for the next start:\n"
                                                         + *problem));
    return true;
}
