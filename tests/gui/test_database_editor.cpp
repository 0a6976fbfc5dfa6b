/*
 * Drives the server list part of the main window with mouse and key events and checks the fields,
 * the combo box, the settings file and the recorded messages. The tests work on the name and
 * address fields, on the combo box with its list of known servers, and on the buttons that add,
 * remove, enter and delete. Every test builds its own GuiHarness, so each has a fresh settings
 * folder, registry and message list. The clipboard is shared by the whole process, so a test that
 * pastes sets it first. The combo box holds no items until it is first opened or the database is
 * changed, which several tests depend on.
 */
#include "gui_harness.h"

#include "grid_input.h"

#include "app/string_grid.h"
#include "app/widgets.h"

#include <QAbstractItemView>
#include <QDir>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QClipboard>
#include <QMessageBox>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

namespace {

// Opens the list the way a user does: a click on the combo box's arrow.
void openList(TComboBox& combo)
{
    // initFrom() copies only general widget state, so the option has to be marked editable by hand
    // before the style is asked where the arrow of an editable box lies.
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = true;
    const QRect arrow = combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &combo);
    QTest::mouseClick(&combo, Qt::LeftButton, {}, arrow.center());
    // Waits for the list while events are processed. A failure here leaves this helper only, and
    // the calling test goes on to its next statement.
    QTRY_VERIFY(combo.view()->isVisible());
}

// Chooses an entry by its exact label. The list must be opened before findText(), because an
// unopened combo box may still have no items and the index would be -1.
void pickWithMouse(TComboBox& combo, const QString& label)
{
    openList(combo);
    // A release right after the press that opened the list is taken as part of that click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const int index = combo.findText(label);
    QVERIFY(index >= 0);
    QAbstractItemView* list = combo.view();
    const QModelIndex item = list->model()->index(index, 0);
    list->scrollTo(item);
    // The pointer goes to the item first: with the Windows style the list follows the pointer.
    QTest::mouseMove(list->viewport(), list->visualRect(item).center());
    // The rectangle is asked for again after scrollTo() and the pointer move, since either can
    // shift the item inside the viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
}

QStringList items(TComboBox& combo)
{
    QStringList result;
    for (int i = 0; i < combo.count(); ++i)
        result << combo.itemText(i);
    return result;
}

// Replaces the field's text through key events, as a user would. The old text is deleted in a step
// of its own, so an empty text still leaves the field empty instead of leaving the old text
// selected.
void typeInto(QLineEdit* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

const QString invalidFormat =
    "Invalid Format, Names and IPs must begin with a valid letter or number, else it might corrupt the dbase.";

} // namespace

class DatabaseEditorTest : public QObject {
    Q_OBJECT
private slots:
    // The list is empty after start and has 23 entries once opened. A pick must do three things:
    // copy the label, look up its address and move the focus to Add, so that one more key stores
    // the server.
    void pickingWithTheMouseFillsTheFieldsAndMovesToAdd()
    {
        GuiHarness h;
        TForm1& form = h.start();
        QCOMPARE(form.ComboBox1->count(), 0);
        pickWithMouse(*form.ComboBox1, "Nuri");
        QCOMPARE(form.ComboBox1->count(), 23);
        QCOMPARE(items(*form.ComboBox1).first(), QString("Aus-1"));
        QCOMPARE(items(*form.ComboBox1).last(), QString("Sweden"));
        QCOMPARE(form.ComboBox1->currentText(), QString("Nuri"));
        QCOMPARE(form.FieldDN->text(), QString("Nuri"));
        QCOMPARE(form.FieldDIP->text(), QString("nuri.gateway.example"));
        QCOMPARE(QApplication::focusWidget(), form.ButtonAdd);

        // Add then puts the chosen server into the selected row.
        QTest::keyClick(form.ButtonAdd, Qt::Key_Space);
        // The click on Add needs no row to be chosen first: row 1 is the selected row of a new
        // window. Column 1 takes the name and column 2 the address.
        QCOMPARE(form.StringGrid1->cell(1, 1), QString("Nuri"));
        QCOMPARE(form.StringGrid1->cell(2, 1), QString("nuri.gateway.example"));
    }

    void pickingWithTheKeysFillsTheFieldsAndMovesToAdd()
    {
        GuiHarness h;
        TForm1& form = h.start();
        form.ComboBox1->setFocus();
        QTest::keyClick(form.ComboBox1, Qt::Key_F4);
        QTRY_VERIFY(form.ComboBox1->view()->isVisible());
        QAbstractItemView* list = form.ComboBox1->view();
        // Which entry three Down keys reach is left open, because it depends on the item that is
        // current when the list opens. The checks therefore compare the name field with the combo
        // box and look only at the end of the address.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(form.FieldDN->text(), form.ComboBox1->currentText());
        QVERIFY(!form.FieldDN->text().isEmpty());
        QCOMPARE(form.FieldDIP->text().endsWith(".gateway.example"), true);
        QCOMPARE(QApplication::focusWidget(), form.ButtonAdd);
    }

    // Typing is not a pick: the name field follows each keystroke and the focus stays in the combo
    // box. \"N\" matches no label, so the address stays empty, while \"NuRI\" matches Nuri without
    // regard to case. The name field keeps the spelling as typed.
    void typingFollowsTheTextAndKeepsTheFocus()
    {
        GuiHarness h;
        TForm1& form = h.start();
        QWidget* edit = form.ComboBox1->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, "N");
        QCOMPARE(form.FieldDN->text(), QString("N"));
        QCOMPARE(form.FieldDIP->text(), QString());
        QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
        QTest::keyClicks(edit, "uRI");
        QCOMPARE(form.FieldDN->text(), QString("NuRI"));
        QCOMPARE(form.FieldDIP->text(), QString("nuri.gateway.example"));
        QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
    }

    void enterRefusesEmptyOrSingleSpaceTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("outcome");
        // The rows carry the outcome as an int, and the test function declares the same list
        // again. Both must keep the same order: Added is 0, InvalidFormat 1 and NotStorable 2.
        enum { Added, InvalidFormat, NotStorable };
        QTest::newRow("valid") << "New One"
                               << "203.0.113.99" << int(Added);
        // The name is accepted with its leading blank but stored trimmed, so \" x\" is expected in
        // the list and in the file as \"x\".
        QTest::newRow("space before a letter") << " x"
                                               << "203.0.113.99" << int(Added);
        QTest::newRow("punctuation first") << "-dash"
                                           << ".1" << int(Added);
        QTest::newRow("two spaces in the address") << "New One"
                                                   << "  " << int(Added);
        QTest::newRow("empty name") << ""
                                    << "203.0.113.99" << int(InvalidFormat);
        QTest::newRow("one space name") << " "
                                        << "203.0.113.99" << int(InvalidFormat);
        QTest::newRow("empty address") << "New One"
                                       << "" << int(InvalidFormat);
        QTest::newRow("one space address") << "New One"
                                           << " " << int(InvalidFormat);
        // Passes the format test, but a label of blanks only cannot be an entry line's name.
        QTest::newRow("two spaces") << "  "
                                    << "203.0.113.99" << int(NotStorable);
    }
    void enterRefusesEmptyOrSingleSpaceTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(int, outcome);
        enum { Added, InvalidFormat, NotStorable };
        GuiHarness h;
        TForm1& form = h.start();
        // Read after start(), which already leaves a settings file in the folder. Only a change
        // made by the button can then make the texts differ.
        const std::string before = h.settingsText();
        typeInto(form.FieldDN, name);
        typeInto(form.FieldDIP, address);
        // Puts a text into the combo box, so that finding it empty after a successful add means
        // that the add cleared it. Setting it from code must not overwrite the name typed before.
        form.ComboBox1->setEditText("typed");
        QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);

        QCOMPARE(h.messages.size(), size_t(1));
        if (outcome == NotStorable) {
            QVERIFY(!h.messages[0].errorIcon);
            QCOMPARE(h.messages[0].caption, QString());
            QCOMPARE(h.messages[0].text,
                     QString("A server name made of blanks only cannot be stored in the database."));
            QCOMPARE(form.FieldDN->text(), name);
            QCOMPARE(h.settingsText(), before);
            return;
        }
        QCOMPARE(h.messages[0].caption, QString());
        QVERIFY(!h.messages[0].errorIcon);
        QCOMPARE(QApplication::focusWidget(), form.FieldDN);
        if (outcome == InvalidFormat) {
            QCOMPARE(h.messages[0].text, invalidFormat);
            QCOMPARE(form.FieldDN->text(), name);
            QCOMPARE(form.FieldDIP->text(), address);
            QCOMPARE(h.settingsText(), before);
            return;
        }
        QCOMPARE(h.messages[0].text, QString("Successfully added."));
        QCOMPARE(form.FieldDN->text(), QString());
        QCOMPARE(form.FieldDIP->text(), QString());
        QCOMPARE(form.ComboBox1->currentText(), QString());
        const QString stored = name.trimmed();
        QCOMPARE(items(*form.ComboBox1).last(), stored);
        const std::string value = address.startsWith(' ') ? '"' + address.toStdString() + '"' : address.toStdString();
        // The line breaks on both sides make this a match of a whole line, so a longer name or a
        // longer value would not pass. It relies on settingsText() having turned CR LF into LF.
        QVERIFY(h.settingsText().find("\n" + stored.toStdString() + "=" + value + "\n") != std::string::npos);
    }

    // Labels are matched without regard to case but as a whole. \"german\" changes the address of
    // German, which keeps its spelling, its index 5 and the total of 23. \"Germans\" matches
    // nothing, so it goes to the end as entry 24.
    void enterReplacesAKnownLabelInItsPlace()
    {
        GuiHarness h;
        TForm1& form = h.start();
        typeInto(form.FieldDN, "german");
        typeInto(form.FieldDIP, "198.51.100.77");
        QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);
        QCOMPARE(h.messages.back().text, QString("Successfully added."));
        // The list was never opened here: Enter itself has filled it.
        const QStringList labels = items(*form.ComboBox1);
        QCOMPARE(labels.size(), 23);
        QCOMPARE(labels.indexOf("German"), 5);
        QCOMPARE(labels.filter("german", Qt::CaseInsensitive).size(), 1);
        QVERIFY(h.settingsText().find("\nGerman=198.51.100.77\n") != std::string::npos);

        typeInto(form.FieldDN, "Germans");
        typeInto(form.FieldDIP, "198.51.100.78");
        QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);
        QCOMPARE(items(*form.ComboBox1).last(), QString("Germans"));
        QCOMPARE(form.ComboBox1->count(), 24);
    }

    void enterRefusesALabelAnEntryLineCannotHold()
    {
        GuiHarness h;
        TForm1& form = h.start();
        const std::string before = h.settingsText();
        typeInto(form.FieldDN, "a=b");
        typeInto(form.FieldDIP, "203.0.113.5");
        QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);
        QCOMPARE(h.messages.size(), size_t(1));
        QVERIFY(!h.messages[0].errorIcon);
        QCOMPARE(h.messages[0].caption, QString());
        QCOMPARE(h.messages[0].text, QString("The server name 'a=b' cannot be stored in the database: a name must not "
                                             "contain an equals sign."));
        QCOMPARE(QApplication::focusWidget(), form.FieldDN);
        QCOMPARE(form.FieldDN->text(), QString("a=b"));
        QCOMPARE(h.settingsText(), before);

        // Blanks around a label are not part of it: " Nuri " is Nuri.
        typeInto(form.FieldDN, " Nuri ");
        QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);
        QCOMPARE(h.messages.back().text, QString("Successfully added."));
        QCOMPARE(form.ComboBox1->count(), 23);
        QVERIFY(h.settingsText().find("\nNuri=203.0.113.5\n") != std::string::npos);
    }

    void refusedNamesAreQuotedShortAsProgramMessages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString tail = "' cannot be stored in the database: ";
        QTest::newRow("equals sign") << "x=y"
                                     << "The server name 'x=y" + tail + "a name must not contain an equals sign.";
        QTest::newRow("bracket") << "[x]"
                                 << "The server name '[x]" + tail
                                        + "a name must not begin with a bracket or a semicolon.";
        // The blank is removed before the name is tested and quoted: \" ;x\" is refused for its
        // semicolon and shown as ';x'.
        QTest::newRow("semicolon") << " ;x"
                                   << "The server name ';x" + tail
                                          + "a name must not begin with a bracket or a semicolon.";
        // Only the first 40 characters of a refused name are quoted, followed by an ellipsis. The
        // equals sign that causes the refusal is character 3001 here and does not appear in the
        // quotation.
        QTest::newRow("long name") << QString(3000, 'w') + "="
                                   << "The server name '" + QString(40, 'w') + QChar(0x2026) + tail
                                          + "a name must not contain an equals sign.";
        // These letters take two bytes each in UTF-8. The quotation must hold 40 letters, which
        // are 80 bytes, so the cut has to count characters and not bytes.
        QTest::newRow("long name of other letters") << QString(45, QChar(0x0416)) + "="
                                                    << "The server name '" + QString(40, QChar(0x0416)) + QChar(0x2026)
                                                           + tail + "a name must not contain an equals sign.";
    }
    void refusedNamesAreQuotedShortAsProgramMessages()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        GuiHarness h;
        TForm1& form = h.start();
        const std::string before = h.settingsText();
        // Set directly instead of typed, since the longest name would otherwise take 3001 key
        // clicks.
        form.FieldDN->setText(name);
        typeInto(form.FieldDIP, "203.0.113.5");
        QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text, message);
        QCOMPARE(h.messages[0].caption, QString());
        QVERIFY(!h.messages[0].errorIcon);
        QVERIFY(!h.messages[0].question);
        QCOMPARE(form.FieldDN->text(), name);
        QCOMPARE(h.settingsText(), before);

        // The box as it would show: no wider than a screen.
        const auto box = makeMessageBox(&form, h.messages[0]);
        // Shown without running its own event loop, so the test carries on and can measure the box
        // at once.
        box->show();
        QVERIFY(box->width() < 640);
    }

    void aPasteKeepsTheFirstLineAsAWindowsEditDoes_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("kept");
        QTest::newRow("LF") << "Nuri\nsecond"
                            << "Nuri";
        QTest::newRow("CR LF") << "Nuri\r\nsecond\r\n"
                               << "Nuri";
        // The text ends at the first CR or LF, whichever comes first, so the doubled CR leaves
        // nothing behind.
        QTest::newRow("CR CR LF") << "Nuri\r\r\n"
                                  << "Nuri";
        QTest::newRow("CR alone") << "Nu\rri"
                                  << "Nu";
        // Put together from pieces because a plain literal would end at the NUL and the row would
        // test \"Nu\" alone.
        QTest::newRow("NUL") << QString("Nu") + QChar(0) + "ri"
                             << "Nu";
        QTest::newRow("line break first") << "\nNuri"
                                          << "";
        QTest::newRow("one line") << "Nuri"
                                  << "Nuri";
        QTest::newRow("tab kept") << "a\tb"
                                  << "a\tb";
    }
    void aPasteKeepsTheFirstLineAsAWindowsEditDoes()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, kept);
        GuiHarness h;
        TForm1& form = h.start();
        QApplication::clipboard()->setText(clipboard);
        for (QLineEdit* field :
             std::initializer_list<QLineEdit*>{form.FieldDN, form.FieldDIP, form.ComboBox1->lineEdit()}) {
            // One Left key puts the cursor between the two signs, so the paste lands in the
            // middle. \"Nuri\" gives \"<Nuri>\", and a clipboard that starts with a line break
            // gives \"<>\", with the text around the cursor untouched.
            typeInto(field, "<>");
            QTest::keyClick(field, Qt::Key_Left);
            // The combo box and not its line edit has the focus while the user types there, so
            // that is where the shortcut is sent.
            QTest::keyClick(field == form.ComboBox1->lineEdit() ? static_cast<QWidget*>(form.ComboBox1) : field,
                            Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(field->text(), "<" + kept + ">");
            // Shift+Insert pastes the same, over the selection.
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
            // When nothing of the clipboard is kept, the paste still replaces the selection and
            // the field ends up empty.
            QCOMPARE(field->text(), kept);
        }
        // The context menu's Paste as well.
        typeInto(form.FieldDN, "");
        form.FieldDN->pasteFirstLine();
        QCOMPARE(form.FieldDN->text(), kept);
    }

    // Follows pasted text all the way to the file. The address appears only if the combo text
    // equals the label exactly, so finding it shows that the line break was dropped at the paste
    // and not later, at the save.
    void aPastedLineBreakNeverReachesASlotOrTheFile()
    {
        GuiHarness h;
        TForm1& form = h.start();
        grid_input::click(*form.StringGrid1, 1, 6);
        QApplication::clipboard()->setText("Nuri\n");
        QTest::mouseClick(form.ComboBox1->lineEdit(), Qt::LeftButton);
        QTest::keyClick(form.ComboBox1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.FieldDIP->text(), QString("nuri.gateway.example"));
        QTest::mouseClick(form.ButtonAdd, Qt::LeftButton);
        QCOMPARE(form.StringGrid1->cell(1, 6), QString("Nuri"));
        QCOMPARE(form.StringGrid1->cell(2, 6), QString("nuri.gateway.example"));
        QVERIFY(h.closeWindow());
        QVERIFY(h.settingsText().find("\nServerN6=Nuri\n") != std::string::npos);
        // A question at closing would have been recorded here and answered No, because no answers
        // are queued.
        QVERIFY(h.messages.empty());
    }

    // The rows hold object names, which findChild() looks up in the window. A name that matches no
    // button gives a null pointer.
    void afterEveryClearingDownStartsAtTheFirstItem_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Add") << "ButtonAdd";
        QTest::newRow("Remove") << "ButtonRemove";
        QTest::newRow("Enter") << "ButtonAccept";
        QTest::newRow("Delete") << "ButtonDelete";
    }
    void afterEveryClearingDownStartsAtTheFirstItem()
    {
        QFETCH(QString, button);
        GuiHarness h;
        TForm1& form = h.start();
        // Leaves Nuri as the current item. If a button cleared only the text and not the current
        // item, Down would go on from Nuri instead of starting at Aus-1.
        pickWithMouse(*form.ComboBox1, "Nuri");
        typeInto(form.FieldDN, "New One");
        typeInto(form.FieldDIP, "203.0.113.9");
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(form.ComboBox1->currentText(), QString());
        form.ComboBox1->setFocus();
        QTest::keyClick(form.ComboBox1, Qt::Key_Down);
        QCOMPARE(form.ComboBox1->currentText(), QString("Aus-1"));
        QCOMPARE(form.FieldDN->text(), QString("Aus-1"));
    }

    void theWheelOverTheComboBoxWithoutFocusDoesNothing()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // Opening the list once fills it. With no items the wheel would have nothing to move to,
        // and the test would pass without showing anything.
        openList(*form.ComboBox1);
        form.ComboBox1->hidePopup();
        form.ButtonSave->setFocus();
        // Over the edit part and over the arrow.
        const QPoint arrow(form.ComboBox1->width() - 6, form.ComboBox1->height() / 2);
        for (QWidget* under :
             {static_cast<QWidget*>(form.ComboBox1->lineEdit()), static_cast<QWidget*>(form.ComboBox1)}) {
            const QPoint at = under == form.ComboBox1 ? arrow : under->rect().center();
            // A delta of -120 is one notch downwards, which would select the next item if the
            // combo box accepted it.
            QWheelEvent wheel(at, under->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            // Qt lets a wheel event move the focus only when the event is marked as coming from
            // the window system. Without the mark, the focus check below would not cover that
            // case.
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            QApplication::sendEvent(under, &wheel);
        }
        QCOMPARE(form.ComboBox1->currentText(), QString());
        QCOMPARE(form.FieldDN->text(), QString());
        QCOMPARE(QApplication::focusWidget(), form.ButtonSave);
    }

    void programMessagesAndQuestionsShowAnEmptyTitle()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // The last two values are the error icon and the question flag. Neither is set here, which
        // gives a box without an icon and with OK only.
        const auto message = makeMessageBox(&form, {QString(), "Successfully added.", false, false});
        QVERIFY(message->windowTitle().isEmpty());
        QCOMPARE(message->icon(), QMessageBox::NoIcon);
        QCOMPARE(message->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));

        const auto question = makeMessageBox(&form, {QString(), "Close?", false, true});
        QVERIFY(question->windowTitle().isEmpty());
        QCOMPARE(question->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // Enter and Escape both answer No, so closing takes a deliberate Yes.
        QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
        QCOMPARE(question->escapeButton(), question->button(QMessageBox::No));

        const auto error = makeMessageBox(&form, {"Quorvane v1.02", unableToWriteSettings(), true, false});
        QCOMPARE(error->windowTitle(), QString("Quorvane v1.02"));
        QCOMPARE(error->icon(), QMessageBox::Critical);
    }

    // A folder takes the place of the settings file, so that nothing can be written under that
    // name, whatever rights the user has. The entry must then stay in the fields for another try.
    void aFailedWriteKeepsTheFieldsAndTheList()
    {
        GuiHarness h;
        TForm1& form = h.start();
        QVERIFY(QFile::remove(h.settingsPath()));
        QVERIFY(QDir().mkpath(h.settingsPath()));
        typeInto(form.FieldDN, "New One");
        typeInto(form.FieldDIP, "203.0.113.9");
        QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text, unableToWriteSettings());
        QVERIFY(h.messages[0].errorIcon);
        QCOMPARE(form.FieldDN->text(), QString("New One"));
        QCOMPARE(form.FieldDIP->text(), QString("203.0.113.9"));
        QCOMPARE(form.ComboBox1->count(), 0);
        // rmdir() removes empty folders only, so this also shows that the failed write left
        // nothing inside.
        QVERIFY(QDir().rmdir(h.settingsPath()));
    }

    // The combo box and the name field name different servers here, and the combo text wins. Nuri
    // goes and GATT stays, although GATT was typed last.
    void deleteTakesTheComboTextBeforeTheNameField()
    {
        GuiHarness h;
        TForm1& form = h.start();
        pickWithMouse(*form.ComboBox1, "Nuri");
        typeInto(form.FieldDN, "GATT");
        QTest::mouseClick(form.ButtonDelete, Qt::LeftButton);
        QStringList labels = items(*form.ComboBox1);
        QVERIFY(!labels.contains("Nuri"));
        QVERIFY(labels.contains("GATT"));
        QCOMPARE(form.FieldDN->text(), QString());
        QCOMPARE(form.ComboBox1->currentText(), QString());
        QCOMPARE(QApplication::focusWidget(), form.ComboBox1);

        // With the combo box empty, the name field names the entry.
        typeInto(form.FieldDN, "gatt");
        // The name field is also matched without regard to case: \"gatt\" removes GATT.
        QTest::mouseClick(form.ButtonDelete, Qt::LeftButton);
        QVERIFY(!items(*form.ComboBox1).contains("GATT"));

        // Nothing named: nothing deleted, the fields cleared and the list rebuilt.
        const std::string before = h.settingsText();
        form.FieldDIP->setText("x");
        QTest::mouseClick(form.ButtonDelete, Qt::LeftButton);
        QCOMPARE(h.settingsText(), before);
        QCOMPARE(form.FieldDIP->text(), QString());
        // Two of the 23 entries are gone, Nuri and GATT, and the third click removed none.
        QCOMPARE(form.ComboBox1->count(), 21);
        QVERIFY(h.messages.empty());
    }

    // The database is read again each time the list opens, so a change made in the file while the
    // window is up appears without a restart.
    void aLabelAddedByAnotherProgramIsListedAtTheNextDropDown()
    {
        GuiHarness h;
        TForm1& form = h.start();
        openList(*form.ComboBox1);
        form.ComboBox1->hidePopup();
        // The new line goes to the very end of the file, so it counts as a server only as long as
        // the list of servers is what the file ends with.
        h.writeSettings(h.settingsText() + "Elsewhere=192.0.2.200\n");
        openList(*form.ComboBox1);
        QCOMPARE(items(*form.ComboBox1).last(), QString("Elsewhere"));
        form.ComboBox1->hidePopup();
    }
};

QTEST_MAIN(DatabaseEditorTest)
#include "test_database_editor.moc"
