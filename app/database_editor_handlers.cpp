/*
 * Edits the server database, a section of the settings file with the server's name as key and its
 * address as value. Choosing a name fills the two fields, "Enter" stores them and "Delete" removes
 * a key; both of these then empty the inputs and reload the list. No copy of the database is kept
 * here: names and addresses are asked of settingsFile() each time.
 */
#include "app/main_window.h"

#include "app/message_box.h"
#include "app/widgets.h"
#include "slots/settings_file.h"
#include "slots/slot_table.h"

using namespace quorvane;

namespace {

// Empty, or exactly one space: anything else is accepted.
bool failsFormatTest(const QString& text)
{
    return text.isEmpty() || text == QLatin1String(" ");
}

QStringList databaseLabels()
{
    QStringList labels;
    for (const std::string& label : settingsFile().ReadSection(databaseSection))
        labels << QString::fromStdString(label);
    return labels;
}

} // namespace

void TForm1::ComboBox1DropDown(QObject*)
{
    ComboBox1->setItems(databaseLabels());
}

void TForm1::ComboBox1Change(QObject*)
{
    const QString label = ComboBox1->currentText();
    FieldDN->setText(label);
    // A name without an entry gives the empty default, so typing an unknown name clears the
    // address.
    FieldDIP->setText(QString::fromStdString(settingsFile().ReadString(databaseSection, label.toStdString(), "")));
    // Only a pick from the list moves on to "Add"; typing stays in the combo box.
    if (ComboBox1->changeWasPick())
        ButtonAdd->setFocus();
}

void TForm1::ButtonAcceptClick(QObject*)
{
    if (failsFormatTest(FieldDN->text()) || failsFormatTest(FieldDIP->text())) {
        showProgramMessage(this, "Invalid Format, Names and IPs must begin with a valid letter or number, else it "
                                 "might corrupt the dbase.");
        FieldDN->setFocus();
        return;
    }
    // Both refusals return before anything is written and leave the fields as typed, to be
    // corrected.
    if (const std::optional<std::string> refusal = serverNameRefusal(FieldDN->text().toStdString())) {
        showProgramMessage(this, withClosingFullStop(QString::fromStdString(*refusal)));
        FieldDN->setFocus();
        return;
    }
    settingsFile().WriteString(databaseSection, FieldDN->text().toStdString(), FieldDIP->text().toStdString());
    showProgramMessage(this, "Successfully added.");
    ComboBox1->clearText();
    FieldDN->clear();
    FieldDIP->clear();
    FieldDN->setFocus();
    ComboBox1DropDown(ComboBox1);
}

void TForm1::ButtonDeleteClick(QObject*)
{
    // The combo box wins over the name field: with "A" chosen there and the field since changed to
    // "B", "A" is deleted.
    const QString label = ComboBox1->currentText().isEmpty() ? FieldDN->text() : ComboBox1->currentText();
    settingsFile().DeleteKey(databaseSection, label.toStdString());
    FieldDN->clear();
    FieldDIP->clear();
    ComboBox1->clearText();
    ComboBox1->setFocus();
    ComboBox1DropDown(ComboBox1);
}
