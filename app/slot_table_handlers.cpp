#include "app/main_window.h"

#include "app/string_grid.h"
#include "app/toolkit.h"
#include "slots/settings_file.h"
#include "app/slot_grid.h"

using namespace quorvane;

void TForm1::FormCreate(QObject*)
{
    StringGrid1->setCell(1, 0, "Server Name");
    StringGrid1->setCell(2, 0, "Server IP");
    TIniFile file = settingsFile();
    showSlots(*StringGrid1, loadSlots(file));
    seedServerDatabase(file);
}

void TForm1::FormClose(QObject*, TCloseAction&)
{
    TIniFile file = settingsFile();
    storeSlots(file, slotsOf(*StringGrid1));
}

void TForm1::storeSlotsAtSessionEnd()
{
    // The session is ending: there is no one left to show an error to.
    try {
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
        const std::string address = settingsFile().ReadString(databaseSection, label.toStdString(), "");
        StringGrid1->setCell(2, row, QString::fromStdString(address));
    }
    ComboBox1->setEditText(QString());
    FieldDIP->clear();
    FieldDN->clear();
    if (const int free = firstFreeSlot(slotsOf(*StringGrid1)))
        StringGrid1->setRow(free);
}

void TForm1::ButtonRemoveClick(QObject*)
{
    const int row = StringGrid1->row();
    StringGrid1->setCell(1, row, QString());
    StringGrid1->setCell(2, row, QString());
    ComboBox1->setEditText(QString());
    FieldDIP->clear();
    FieldDN->clear();
}
