/*
 * Drives the real main window with clicks, keys, drags and wheel turns and checks its table of ten
 * gateway slots together with the settings file behind it. Each test makes its own GuiHarness,
 * writes a settings file first if it needs one, then starts the form; the file is read at that
 * start and the slots are written when the window closes or the session ends. Message boxes do not
 * open but collect in the harness's messages, and its answers supply the replies to questions. In
 * the grid, row 0 and column 0 are headings: cell(1, n) is the name of slot n and cell(2, n) its
 * address.
 */
#include "grid_input.h"
#include "gui_harness.h"

#include "app/widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace grid_input;

namespace {

// Collects the name column from slot 1 to slot 10 in order, leaving out the title row 0, so one
// comparison covers the content and the position of all slots.
QStringList names(TStringGrid& grid)
{
    QStringList result;
    for (int n = 1; n <= 10; ++n)
        result << grid.cell(1, n);
    return result;
}

// The three ways a user asks the window to close, as rows of a data-driven test.
void addCloseRequestRows()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Exit button") << 0;
    QTest::newRow("File > Exit") << 1;
    QTest::newRow("close box") << 2;
}

// Only the close box reports whether the window accepted the request. The other two ways return
// true regardless, so callers must check isVisible() as well.
bool requestClose(GuiHarness& h, TForm1& form, int how)
{
    if (how == 0)
        QTest::mouseClick(form.ButtonExit, Qt::LeftButton);
    else if (how == 1)
        form.Exit1->trigger();
    else
        return h.closeWindow();
    return true;
}

// The click puts the focus into the edit field as a user would. The keys add to whatever is there,
// so the field is expected to be empty beforehand.
void typeIntoCombo(TForm1& form, const QString& text)
{
    QTest::mouseClick(form.ComboBox1->lineEdit(), Qt::LeftButton);
    QTest::keyClicks(form.ComboBox1->lineEdit(), text);
}

// Returns the section from its heading up to and including the line break before the next heading,
// or to the end of the text. For "[A]\nx=1\n[B]\n" and "A" the break before [B] is at 7, so 8
// characters come back: "[A]\nx=1\n". A missing section gives an empty string.
std::string section(const std::string& text, const std::string& name)
{
    const size_t start = text.find("[" + name + "]");
    if (start == std::string::npos)
        return {};
    const size_t end = text.find("\n[", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

} // namespace

class SlotTableTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartShowsDefaultsAndSeedsTheDatabase()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        QCOMPARE(grid.cell(1, 0), QString("Server Name"));
        QCOMPARE(grid.cell(2, 0), QString("Server IP"));
        // Just three slots have defaults, while the database seeded below holds many more labels;
        // the free slots must read as empty texts.
        QCOMPARE(names(grid), QStringList({"Aus-1", "B.W.L", "Gamers ZA", "", "", "", "", "", "", ""}));
        QCOMPARE(grid.cell(2, 1), QString("aus-1.gateway.example"));
        QCOMPARE(grid.cell(2, 3), QString("gamers-za.gateway.example"));
        QCOMPARE(grid.row(), 1);
        QVERIFY(h.messages.empty());

        const std::string text = h.settingsText();
        // rfind() with position 0 can match only at the very start, so this demands that the
        // database is the first section of the file.
        QVERIFY2(text.rfind("[Database Name]\n", 0) == 0, text.c_str());
        const char* labels[] = {"Aus-1",         "B.W.L",   "FSGS",      "Gamers ZA",   "Latvian",  "German",
                                "China Gamejoy", "China A", "China B",   "China C",     "Bulgaria", "GATT",
                                "N.Z.",          "Nuri",    "SC Medics", "Russian Pro", "BWABC",    "US",
                                "Exodus",        "Brazil",  "Hungary",   "Norway",      "Sweden"};
        // Each search starts where the last label was found, so the loop checks the order of the
        // labels and not merely their presence.
        size_t at = 0;
        for (const char* label : labels) {
            at = text.find(std::string("\n") + label + "=", at);
            QVERIFY2(at != std::string::npos, label);
        }
        // The first start writes the database alone. The slot sections come with the first close,
        // so until then a missing slot key still means its default.
        QVERIFY(text.find("[Server Name]") == std::string::npos);
    }

    void closeWritesAllTwentySlotKeys()
    {
        GuiHarness h;
        TForm1& form = h.start();
        // Empties the name but leaves the address, which must survive on its own: ServerN2 is
        // stored empty while ServerIP2 keeps its value.
        form.StringGrid1->setCell(1, 2, "");
        QVERIFY(h.closeWindow());
        const std::string text = h.settingsText();
        const std::string names = section(text, "Server Name");
        const std::string addresses = section(text, "Server IP");
        QCOMPARE(QString::fromStdString(names),
                 QString("[Server Name]\nServerN1=Aus-1\nServerN2=\nServerN3=Gamers ZA\nServerN4=\nServerN5=\n"
                         "ServerN6=\nServerN7=\nServerN8=\nServerN9=\nServerN10=\n"));
        QVERIFY(addresses.find("ServerIP2=bwl.gateway.example\n") != std::string::npos);
        // Unused slots are written too, as empty values, because the next start would fill a
        // missing key from the defaults.
        QVERIFY(addresses.find("ServerIP10=\n") != std::string::npos);
        QVERIFY(text.find("[Database Name]") < text.find("[Server Name]"));
        QVERIFY(text.find("[Server Name]") < text.find("[Server IP]"));
    }

    void anEmptiedSlotStaysEmptyAtTheNextStart()
    {
        GuiHarness h;
        // Slot 1 has both keys present but empty, slot 2 has a name and no address key. Present
        // and empty means empty; absent means the default, so slot 2 shows "Second" beside the
        // default address of B.W.L.
        h.writeSettings("[Server Name]\nServerN1=\nServerN2=Second\n[Server IP]\nServerIP1=\n");
        TForm1& form = h.start();
        QCOMPARE(form.StringGrid1->cell(1, 1), QString());
        QCOMPARE(form.StringGrid1->cell(2, 1), QString());
        QCOMPARE(form.StringGrid1->cell(1, 2), QString("Second"));
        QCOMPARE(form.StringGrid1->cell(2, 2), QString("bwl.gateway.example"));
    }

    void handEditedFileReadsAsStored()
    {
        GuiHarness h;
        // Covers what hand editing brings in: a comment line, CR LF endings, section and key names
        // in other case, and blanks around key and value. Of two ServerIP1 lines the first one
        // wins. ServerN1 is absent and so keeps its default, while servern2 is present and empty.
        h.writeSettings("; written by hand\r\n[server name]\r\nservern2=\r\n  ServerN5 = Fifth  \r\n\r\n"
                        "[Server IP]\r\nserverip5=fifth.example\r\nServerIP1=first.example\r\n"
                        "ServerIP1=ignored.example\r\n");
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        QCOMPARE(grid.cell(1, 1), QString("Aus-1"));
        QCOMPARE(grid.cell(2, 1), QString("first.example"));
        QCOMPARE(grid.cell(1, 2), QString(""));
        QCOMPARE(grid.cell(1, 5), QString("Fifth"));
        QCOMPARE(grid.cell(2, 5), QString("fifth.example"));
    }

    void unwritableSettingsFileIsReportedAndKeepsTheWindowOpen()
    {
        GuiHarness h;
        // A folder where the file should be: it reads as missing and cannot be written, even by root.
        QVERIFY(QDir().mkpath(h.settingsPath()));
        TForm1& form = h.start();
        // The start already reports the failure, since seeding the database is a write. The table
        // still shows its defaults afterwards.
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].caption, QString("Quorvane v1.02"));
        QCOMPARE(h.messages[0].text, unableToWriteSettings());
        QVERIFY(h.messages[0].errorIcon);
        QCOMPARE(form.StringGrid1->cell(1, 1), QString("Aus-1"));

        // Every close shows the error, then asks whether to close without storing: No stays.
        QTest::mouseClick(form.ButtonExit, Qt::LeftButton);
        QVERIFY(form.isVisible());
        form.Exit1->trigger();
        QVERIFY(!h.closeWindow());
        QVERIFY(form.isVisible());
        // One message from the start plus an error and a question for each of the three close
        // requests: 1 + 3 * 2 = 7. The errors are therefore at 1, 3 and 5, each with its question
        // right behind it.
        QCOMPARE(h.messages.size(), size_t(7));
        for (size_t i : {1, 3, 5}) {
            QCOMPARE(h.messages[i].text, unableToWriteSettings());
            QVERIFY(h.messages[i].errorIcon);
            QVERIFY(h.messages[i + 1].question);
            QCOMPARE(h.messages[i + 1].caption, QString());
            QCOMPARE(h.messages[i + 1].text,
                     QString("The Custom Gateways have not been stored.\n\nClose without storing them?"));
        }
    }

    void aCloseThatCannotStoreLetsTheUserLeaveWithoutStoring_data() { addCloseRequestRows(); }
    void aCloseThatCannotStoreLetsTheUserLeaveWithoutStoring()
    {
        QFETCH(int, how);
        GuiHarness h;
        QVERIFY(QDir().mkpath(h.settingsPath()));
        TForm1& form = h.start();
        // Drops the error from the start, so the count below covers the close alone.
        h.messages.clear();
        // One prepared Yes for the question that follows the error; the error itself needs no
        // answer.
        h.answers = {true};
        QVERIFY(requestClose(h, form, how));
        QVERIFY(!form.isVisible());
        QCOMPARE(h.messages.size(), size_t(2));
        QVERIFY(h.messages[0].errorIcon);
        QVERIFY(h.messages[1].question);
        // Leaving without storing must not replace what stands in the file's place.
        QVERIFY(QFileInfo(h.settingsPath()).isDir());
    }

    void aSlotTheFileCannotHoldNeverTrapsTheUser_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("CR at the end of a name") << 1 << "Nuri\r";
        QTest::newRow("line break in an address") << 2 << "a.example\nb.example";
        // The NUL is added as a QChar because a string literal converted to a QString would end at
        // it.
        QTest::newRow("NUL in a name") << 1 << QString("Nu") + QChar(0) + "ri";
    }
    void aSlotTheFileCannotHoldNeverTrapsTheUser()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        GuiHarness h;
        // Slot 6 has old values in the file, so the test can tell a slot left alone from one that
        // was emptied or partly written.
        h.writeSettings("[Server Name]\nServerN6=Old Sixth\n[Server IP]\nServerIP6=old.example\n");
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        grid.setCell(1, 4, "Fourth");
        grid.setCell(1, 6, "Sixth");
        // Replaces one half of slot 6 and leaves the other storable. In the address row the name
        // "Sixth" alone could be written, yet ServerN6 must still read "Old Sixth" below: a slot
        // is stored as a whole or not at all.
        grid.setCell(column, 6, text);

        // No (the default) stays; the other slots are stored all the same.
        QVERIFY(!h.closeWindow());
        QVERIFY(form.isVisible());
        // One question and no error box: the file itself could be written, only this slot could
        // not.
        QCOMPARE(h.messages.size(), size_t(1));
        const MessageBoxCall& asked = h.messages[0];
        QVERIFY(asked.question);
        QVERIFY(!asked.errorIcon);
        QCOMPARE(asked.caption, QString());
        QCOMPARE(asked.text, QString("Custom Gateway 6 cannot be stored: its name or server IP holds a line break or a "
                                     "NUL character. The other Custom Gateways have been stored.\n\n"
                                     "Close without storing Custom Gateway 6?"));
        std::string stored = h.settingsText();
        QVERIFY(stored.find("\nServerN4=Fourth\n") != std::string::npos);
        QVERIFY(stored.find("\nServerN6=Old Sixth\n") != std::string::npos);
        QVERIFY(stored.find("\nServerIP6=old.example\n") != std::string::npos);

        // Remove empties the row and the close goes through.
        grid_input::click(grid, 1, 6);
        QTest::mouseClick(form.ButtonRemove, Qt::LeftButton);
        QVERIFY(h.closeWindow());
        stored = h.settingsText();
        QVERIFY(stored.find("\nServerN6=\n") != std::string::npos);
        // Still the one question from the first attempt: with slot 6 emptied, the second close had
        // nothing to ask.
        QCOMPARE(h.messages.size(), size_t(1));
    }

    void theUserMayCloseWithoutStoringTheSlotsTheFileCannotHold()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        // Slot 2 fails by its name and slot 9 by its address, so the message must gather both
        // kinds into one question and switch to the plural wording.
        grid.setCell(1, 2, "Nuri\r");
        grid.setCell(2, 9, "x\ny");
        grid.setCell(1, 10, "Tenth");
        h.answers = {true};
        QVERIFY(h.closeWindow());
        QCOMPARE(h.messages.size(), size_t(1));
        QVERIFY(
            h.messages[0].text.startsWith("Custom Gateways 2 and 9 cannot be stored: their names or server IPs hold"));
        QVERIFY(h.messages[0].text.endsWith("Close without storing Custom Gateways 2 and 9?"));
        const std::string stored = h.settingsText();
        QVERIFY(stored.find("\nServerN10=Tenth\n") != std::string::npos);
        // The file held no slot keys before, so a skipped slot leaves no key behind, not even an
        // empty one.
        QVERIFY(stored.find("ServerN2=") == std::string::npos);
        QVERIFY(stored.find("ServerIP9=") == std::string::npos);
    }

    void everyCloseRequestStoresTheSlots_data() { addCloseRequestRows(); }
    void everyCloseRequestStoresTheSlots()
    {
        QFETCH(int, how);
        GuiHarness h;
        TForm1& form = h.start();
        form.StringGrid1->setCell(1, 4, "Fourth");
        QVERIFY(requestClose(h, form, how));
        QVERIFY(!form.isVisible());
        QVERIFY(h.settingsText().find("ServerN4=Fourth\n") != std::string::npos);
    }

    void sessionEndStoresTheSlots()
    {
        GuiHarness h;
        TForm1& form = h.start();
        form.StringGrid1->setCell(1, 6, "Sixth");
        // Called directly, without a close request, so the storing must not depend on the window
        // being closed.
        form.storeSlotsAtSessionEnd();
        QVERIFY(h.settingsText().find("ServerN6=Sixth\n") != std::string::npos);
    }

    void addFillsTheSelectedRowFromTheDatabase()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        // Clicks the address column on purpose: the row decides where Add writes, not the column.
        click(grid, 2, 4);
        QCOMPARE(grid.row(), 4);
        // The database label is "Nuri". The lookup ignores case, and the slot keeps the name as it
        // was typed.
        typeIntoCombo(form, "nuri");
        QTest::mouseClick(form.ButtonAdd, Qt::LeftButton);
        QCOMPARE(grid.cell(1, 4), QString("nuri"));
        QCOMPARE(grid.cell(2, 4), QString("nuri.gateway.example"));
        QCOMPARE(form.ComboBox1->currentText(), QString());
        QCOMPARE(form.FieldDN->text(), QString());
        QCOMPARE(grid.row(), 5); // the first free slot

        // A label the database does not hold gives an empty address.
        typeIntoCombo(form, "Nowhere");
        QTest::mouseClick(form.ButtonAdd, Qt::LeftButton);
        QCOMPARE(grid.cell(1, 5), QString("Nowhere"));
        QCOMPARE(grid.cell(2, 5), QString());

        // Empty combo: no slot changes, the selection moves to the first free slot.
        click(grid, 1, 9);
        // Slot 2 becomes free above the selected slot 9, so the search for a free slot must begin
        // at the top and not at the selection.
        grid.setCell(1, 2, "");
        QTest::mouseClick(form.ButtonAdd, Qt::LeftButton);
        QCOMPARE(grid.cell(1, 9), QString());
        QCOMPARE(grid.row(), 2);
    }

    void addWithAllSlotsUsedOverwritesTheSelectedOne()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        for (int n = 1; n <= 10; ++n)
            grid.setCell(1, n, QString("S%1").arg(n));
        // Slot 6 has an address without a name while the other nine have names, so it is the only
        // one that can count as free.
        grid.setCell(2, 6, "only an address");
        grid.setCell(1, 6, "");
        click(grid, 1, 7);
        typeIntoCombo(form, "US");
        QTest::mouseClick(form.ButtonAdd, Qt::LeftButton);
        QCOMPARE(grid.cell(2, 7), QString("198.51.100.18"));
        QCOMPARE(grid.row(), 6); // a slot with an address and no name is free

        click(grid, 1, 6);
        typeIntoCombo(form, "Sweden");
        QTest::mouseClick(form.ButtonAdd, Qt::LeftButton);
        QCOMPARE(grid.cell(1, 6), QString("Sweden"));
        // Slot 6 has just been filled and no slot is free any more, so the selection has nowhere
        // to go and stays.
        QCOMPARE(grid.row(), 6);
    }

    void removeEmptiesOnlyTheSelectedRow()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        click(grid, 1, 2);
        // Text in the field shows that Remove clears it along with the row.
        form.FieldDN->setText("x");
        QTest::mouseClick(form.ButtonRemove, Qt::LeftButton);
        QCOMPARE(names(grid), QStringList({"Aus-1", "", "Gamers ZA", "", "", "", "", "", "", ""}));
        QCOMPARE(grid.cell(2, 2), QString());
        QCOMPARE(form.FieldDN->text(), QString());
        QCOMPARE(grid.row(), 2);
        QCOMPARE(QApplication::focusWidget(), form.ButtonRemove);
    }

    void onlyTheCurrentRowCountsInAMouseSelection()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        // With the mouse the current row is where the press happened, slot 3, although the
        // highlight runs to 6. Remove must therefore empty slot 3.
        dragSelect(grid, 3, 6);
        QCOMPARE(grid.row(), 3);
        QCOMPARE(grid.highlightedRange(), std::make_pair(3, 6));
        QTest::mouseClick(form.ButtonRemove, Qt::LeftButton);
        QCOMPARE(grid.cell(1, 3), QString());
        QCOMPARE(grid.cell(1, 2), QString("B.W.L"));

        click(grid, 1, 1);
        // A Shift click extends the highlight in the same way: the current row stays at 1, where
        // the plain click set it.
        click(grid, 1, 4, Qt::ShiftModifier);
        QCOMPARE(grid.row(), 1);
        QCOMPARE(grid.highlightedRange(), std::make_pair(1, 4));
    }

    void keysMoveTheCurrentRowAndShiftExtends()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        click(grid, 1, 3);
        // Unlike a mouse drag, Shift with the arrow keys takes the current row along: from 3 three
        // steps down it is 6, and 3 remains as the other end of the highlight. Add then fills slot
        // 6 and leaves slot 3 as it was.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(grid.row(), 6);
        QCOMPARE(grid.highlightedRange(), std::make_pair(3, 6));
        typeIntoCombo(form, "GATT");
        QTest::mouseClick(form.ButtonAdd, Qt::LeftButton);
        QCOMPARE(grid.cell(1, 6), QString("GATT"));
        QCOMPARE(grid.cell(1, 3), QString("Gamers ZA"));

        // Each entry starts from the row the one before it reached, so the order matters. Right at
        // row 10 and Left at row 1 must not leave the slots, and a page is six rows: 1 to 7 and
        // back to 1.
        const std::pair<Qt::Key, int> moves[] = {{Qt::Key_End, 10},  {Qt::Key_Right, 10}, {Qt::Key_Up, 9},
                                                 {Qt::Key_Home, 1},  {Qt::Key_Left, 1},   {Qt::Key_PageDown, 7},
                                                 {Qt::Key_PageUp, 1}};
        grid.setFocus();
        for (const auto& [key, row] : moves) {
            QTest::keyClick(&grid, key);
            QCOMPARE(grid.row(), row);
            // A key without Shift also drops the earlier extended highlight, leaving a range of
            // one row.
            QCOMPARE(grid.highlightedRange(), std::make_pair(row, row));
        }
    }

    void theWheelMovesTheCurrentRowWithinTheSlots()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        // 120 is the angle Qt reports for one notch of a usual wheel, so steps counts notches; a
        // positive number turns away from the user and moves up. The position is worked out anew
        // on each call, because the current row moves.
        const auto turn = [&grid](int steps) {
            const QPoint at = cellCentre(grid, 1, grid.row());
            QWheelEvent wheel(at, grid.viewport()->mapToGlobal(at), {}, {0, steps * 120}, Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid.viewport(), &wheel);
        };
        turn(-3); // towards the user: down
        QCOMPARE(grid.row(), 4);
        // From row 4 twenty steps would lead to 24; the move stops at the last slot. The two steps
        // back then count from 10 and not from the overshoot.
        turn(-20);
        QCOMPARE(grid.row(), 10);
        turn(2);
        QCOMPARE(grid.row(), 8);
        QCOMPARE(grid.highlightedRange(), std::make_pair(8, 8));
    }

    void aRowDraggedInAScrolledGridLandsUnderThePointer()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        for (int n = 1; n <= 10; ++n)
            grid.setCell(1, n, QString("R%1").arg(n));
        click(grid, 1, 1);
        QTest::keyClick(&grid, Qt::Key_End); // rows 5 to 10 shown
        // rowAt() counts from 0 without the title row, so 4 means slot 5 at the top. The drag
        // below relies on this scroll position, hence the wait for it.
        QTRY_COMPARE(grid.rowAt(grid.rowHeight(0) / 2), 4);
        // The pointer rests over the first row shown before the release, as a hand does.
        QWidget* handles = grid.verticalHeader()->viewport();
        QTest::mousePress(handles, Qt::LeftButton, {}, handleCentre(grid, 10));
        QTest::mouseMove(handles, handleCentre(grid, 7));
        QTest::mouseMove(handles, handleCentre(grid, 5));
        // Gives automatic scrolling time to start if it wrongly did so over the first row shown;
        // the rows would then move under the pointer and R10 would land elsewhere.
        QTest::qWait(400);
        QTest::mouseRelease(handles, Qt::LeftButton, {}, handleCentre(grid, 5));
        QCOMPARE(names(grid), QStringList({"R1", "R2", "R3", "R4", "R10", "R5", "R6", "R7", "R8", "R9"}));
        QCOMPARE(grid.row(), 5);
    }

    void aRowDraggedBeyondTheEdgesScrollsTheGrid()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        for (int n = 1; n <= 10; ++n)
            grid.setCell(1, n, QString("R%1").arg(n));
        QWidget* handles = grid.verticalHeader()->viewport();
        const int x = handles->width() / 2;

        // Down: the pointer held below the grid scrolls it to the last row.
        QTest::mousePress(handles, Qt::LeftButton, {}, handleCentre(grid, 1));
        // Eight pixels below the handles, outside the grid. The pointer does not move again, so
        // the scrolling has to go on by itself until the end is reached.
        QTest::mouseMove(handles, {x, handles->height() + 8});
        QTRY_COMPARE(grid.verticalScrollBar()->value(), grid.verticalScrollBar()->maximum());
        QTest::mouseMove(handles, handleCentre(grid, 10));
        QTest::mouseRelease(handles, Qt::LeftButton, {}, handleCentre(grid, 10));
        QCOMPARE(names(grid), QStringList({"R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R1"}));

        // Up: over the title row it scrolls back to the first row; over the first row shown it does not.
        QTest::mousePress(handles, Qt::LeftButton, {}, handleCentre(grid, 9));
        QTest::mouseMove(handles, handleCentre(grid, 5));
        // Slot 5 is the first row shown at the bottom position, and resting on it must not scroll.
        // The move to y = -6 then leaves the rows at the top and must.
        QCOMPARE(grid.verticalScrollBar()->value(), grid.verticalScrollBar()->maximum());
        QTest::mouseMove(handles, {x, -6});
        QTRY_COMPARE(grid.verticalScrollBar()->value(), 0);
        QTest::mouseMove(handles, handleCentre(grid, 2));
        QTest::mouseRelease(handles, Qt::LeftButton, {}, handleCentre(grid, 2));
        // Handle 9 held R10 after the first drag, so R10 is what lands in slot 2; R3 to R9 each
        // move down by one and R1 stays last.
        QCOMPARE(names(grid), QStringList({"R2", "R10", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R1"}));
    }

    void aLineShowsWhereTheDraggedRowWouldLand()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        QWidget* handles = grid.verticalHeader()->viewport();
        const QColor line = grid.palette().color(QPalette::WindowText);
        // Grabs the grid afresh on each call, so it shows the state after the latest mouse move.
        const auto pixelAt = [&grid](int y) { return grid.viewport()->grab().toImage().pixelColor(120, y); };
        // Gives the top edge of a slot in the viewport; the view counts rows from 0, so slot 5 is
        // its row 4.
        const auto boundary = [&grid](int row) { return grid.rowViewportPosition(row - 1); };

        QTest::mousePress(handles, Qt::LeftButton, {}, handleCentre(grid, 2));
        QTest::mouseMove(handles, handleCentre(grid, 4));
        // Moving down, the row lands below row 4: the line is at the top of row 5.
        QCOMPARE(pixelAt(boundary(5) - 1), line);
        // The line must not be at the top of row 4, where it would promise a landing above the row
        // under the pointer.
        QVERIFY(pixelAt(boundary(4)) != line);
        h.grab("grid_drop_line");
        QTest::mouseMove(handles, handleCentre(grid, 1));
        // Moving up, the row lands above the one under the pointer. For slot 1 that is the very
        // top of the viewport, so the line is looked for on the boundary itself and not one pixel
        // above it.
        QCOMPARE(pixelAt(boundary(1)), line);
        QVERIFY(pixelAt(boundary(5) - 1) != line);
        QTest::mouseRelease(handles, Qt::LeftButton, {}, handleCentre(grid, 1));
        QVERIFY(pixelAt(boundary(1)) != line);
    }

    void theGridShowsWhenItHasTheFocus()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        click(grid, 1, 3);
        QCOMPARE(QApplication::focusWidget(), &grid);
        // Taken while the grid has the focus. The click into FieldDN moves only the focus, so the
        // current row is the same in both pictures and a difference in it comes from the focus
        // mark.
        const QImage with = grid.viewport()->grab().toImage();
        QTest::mouseClick(form.FieldDN, Qt::LeftButton);
        const QImage without = grid.viewport()->grab().toImage();
        click(grid, 1, 3);
        h.grab("grid_focused");
        // View row 2 is slot 3, the one clicked. In the same way view column 1 below is the
        // address column.
        const QRect current(0, grid.rowViewportPosition(2), grid.viewport()->width(), grid.rowHeight(2));
        QVERIFY(with.copy(current) != without.copy(current));
        // The mark spans the row, the address cell too, as the whole row is what is selected.
        const QRect address(grid.columnViewportPosition(1), current.top(), grid.columnWidth(1), current.height());
        QVERIFY(with.copy(address) != without.copy(address));
        // Nothing else changes.
        QCOMPARE(with.copy(0, 0, with.width(), current.top()), without.copy(0, 0, with.width(), current.top()));
    }

    void theGroupBoxShowsItsFrameAroundTheCaption()
    {
        GuiHarness h;
        TForm1& form = h.start();
        h.grab("group_box");
        const QImage image = form.GroupBox1->grab().toImage();
        const QColor face = form.GroupBox1->palette().color(QPalette::Window);
        // The top edge of the frame runs through the middle of the caption's line, so its height
        // depends on the font.
        const int top = QFontMetrics(form.GroupBox1->font()).height() / 2;
        // The top edge left of the caption and at the right end, and the two sides below it.
        for (const QPoint at :
             {QPoint(3, top), QPoint(image.width() - 4, top), QPoint(0, 14), QPoint(image.width() - 2, 14)})
            QVERIFY2(image.pixelColor(at) != face, qPrintable(QString("%1,%2").arg(at.x()).arg(at.y())));
        // The caption interrupts the top edge.
        const QRect caption(8, 0, QFontMetrics(form.GroupBox1->font()).horizontalAdvance("Custom"), 13);
        int framePixels = 0;
        // Counts the pixels along the caption that have the colour of the frame at x = 3. Letters
        // may share that colour, so up to half is tolerated; an uninterrupted line would match
        // everywhere.
        for (int x = caption.left() + 2; x < caption.right(); ++x)
            framePixels += image.pixelColor(x, top) == image.pixelColor(3, top);
        QVERIFY(framePixels < caption.width() / 2);
    }

    void draggingARowHandleMovesItsTexts()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        // Name and address carry the same number, which shows whether both texts of a row travel
        // together.
        for (int n = 1; n <= 6; ++n) {
            grid.setCell(1, n, QString("N%1").arg(n));
            grid.setCell(2, n, QString("A%1").arg(n));
        }
        click(grid, 1, 5);
        // Row 5 goes to place 2 and rows 2 to 4 each move down by one, which gives N1, N5, N2, N3,
        // N4, N6.
        dragRow(grid, 5, 2);
        QCOMPARE(names(grid), QStringList({"N1", "N5", "N2", "N3", "N4", "N6", "", "", "", ""}));
        QCOMPARE(grid.cell(2, 2), QString("A5"));
        QCOMPARE(grid.row(), 2); // the current row follows the moved row

        click(grid, 1, 3);
        // Now the current row is not the one dragged. It is N2 at place 3; taking row 1 down to 4
        // moves N2 up to place 2, and the selection has to follow it there.
        dragRow(grid, 1, 4);
        QCOMPARE(names(grid), QStringList({"N5", "N2", "N3", "N1", "N4", "N6", "", "", "", ""}));
        QCOMPARE(grid.row(), 2); // a shifted current row stays with its content

        // The close must write the slots in their new order, so the numbers in the keys follow the
        // places on screen.
        QVERIFY(h.closeWindow());
        QVERIFY(h.settingsText().find("ServerN1=N5\nServerN2=N2\nServerN3=N3\nServerN4=N1\n") != std::string::npos);
    }
};

QTEST_MAIN(SlotTableTest)
#include "test_slot_table.moc"
