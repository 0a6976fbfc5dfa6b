/*
 * Carries the gateway slots from the settings file to the grid and back. FormCreate loads them,
 * the Add and Remove handlers change grid cells, and FormClose stores what the grid then holds, so
 * the grid is the working copy in between. FormCreate has to run before FormClose, which would
 * otherwise store a grid that was not loaded.
 */
#include "app/main_window.h"

#include "app/message_box.h"
#include "app/slot_grid.h"
#include "app/string_grid.h"
#include "app/widgets.h"
#include "slots/settings_file.h"

using namespace quorvane;

void TForm1::FormCreate(QObject*)
{
    StringGrid1->setCell(1, 0, "Server Name");
    StringGrid1->setCell(2, 0, "Server IP");
    TIniFile file = settingsFile();
    showSlots(*StringGrid1, loadSlots(file));
    seedServerDatabase(file);
}

namespace {

// Names the rows as the window does: "Custom Gateway 6", "Custom Gateways 2, 5 and 6".
QString rowNames(const std::vector<int>& rows)
{
    if (rows.size() == 1)
        return QString("Custom Gateway %1").arg(rows.front());
    // Needs at least one row, since front() of an empty vector is undefined. For 2, 5 and 6 the
    // list starts as "2", the loop adds ", 5" and stops before the last, which the return joins
    // with "and".
    QString list = QString::number(rows.front());
    for (size_t i = 1; i + 1 < rows.size(); ++i)
        list += QString(", %1").arg(rows[i]);
    return QString("Custom Gateways %1 and %2").arg(list).arg(rows.back());
}

} // namespace

void TForm1::FormClose(QObject*, TCloseAction& Action)
{
    TIniFile file = settingsFile();
    // The slots that can be stored are written before the question is asked, so answering No keeps
    // the window open but does not take them back.
    const std::vector<int> leftOut = storeSlots(file, slotsOf(*StringGrid1));
    if (leftOut.empty())
        return;
    const QString rows = rowNames(leftOut);
    const QString question =
        rows
        + (leftOut.size() == 1 ? " cannot be stored: its name or server IP holds"
                               : " cannot be stored: their names or server IPs hold")
        + " a line break or a NUL character. The other Custom Gateways have been stored.\n\nClose without storing "
        + rows + "?";
    if (!askProgramQuestion(this, question))
        Action = TCloseAction::caNone;
}

void TForm1::storeSlotsAtSessionEnd()
{
    // The session is ending: there is no one left to show an error to.
    try {
        // FormClose needs an action to write to; its value is not looked at afterwards.
        TCloseAction action = TCloseAction::caHide;
        FormClose(this, action);
    } catch (const std::exception&) {
    }
}

void TForm1::ButtonAddClick(QObject*)
{
    const QString label = ComboBox1->currentText();
    if (!label.isEmpty()) {
        const int row = StringGrid1->row();
        StringGrid1->setCell(1, row, label);
        // A label with no entry in the database section yields the default "", which empties the
        // address cell.
        const std::string address = settingsFile().ReadString(databaseSection, label.toStdString(), "");
        StringGrid1->setCell(2, row, QString::fromStdString(address));
    }
    ComboBox1->clearText();
    FieldDIP->clear();
    FieldDN->clear();
    // Looked up after the row is filled, so that the new entry is taken into account; 0 leaves the
    // selection where it is.
    if (const int free = firstFreeSlot(slotsOf(*StringGrid1)))
        StringGrid1->setRow(free);
}

void TForm1::ButtonRemoveClick(QObject*)
{
    // Empties the cells of the selected row and leaves the settings file alone; the change is
    // stored at FormClose.
    const int row = StringGrid1->row();
    StringGrid1->setCell(1, row, QString());
    StringGrid1->setCell(2, row, QString());
    ComboBox1->clearText();
    FieldDIP->clear();
    FieldDN->clear();
}
