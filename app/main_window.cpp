/*
 * Builds the main window at fixed pixel positions and decides which signals reach their handlers.
 * The constructor makes the controls and the menu, connects them, and only then runs FormCreate.
 * Each bound signal passes the lambda in bindEvents(), which drops it while another click runs,
 * and its handler is called through run(), which turns an exception into a message. Closing during
 * a click is put off: closeEvent() sets closePending_ and asks the wait to end, and the lambda
 * closes the window once the handler has returned.
 */
#include "app/main_window.h"

#include "app/click_guard.h"
#include "app/help_texts.h"
#include "app/message_box.h"
#include "app/string_grid.h"
#include "app/version.h"
#include "app/widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>

namespace {

const QColor clGray(128, 128, 128);
constexpr int clientWidth = 481;
constexpr int clientHeight = 343;

QFont windowFont()
{
    QFont font;
    // Liberation Sans Narrow keeps every text inside its control at the same pixel height.
    font.setFamilies({"Microsoft Sans Serif", "MS Sans Serif", "Liberation Sans Narrow", "DejaVu Sans Condensed"});
    // Pixels, not points: the controls have fixed pixel sizes, and a size in points would grow
    // with the screen's resolution and overflow them.
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont titleFont(int pixelHeight)
{
    QFont font;
    font.setFamilies({"Courier New", "Liberation Mono", "DejaVu Sans Mono"});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelHeight);
    font.setBold(true);
    // Whole-pixel advances, as the layout's widths were measured.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geometry, bool opaque)
{
    QLabel* l = makeLabel(parent, text, geometry, opaque);
    l->setObjectName(name);
    return l;
}

// The last argument sets whether the label shows at start; later the help menu's handlers switch
// the panels.
QLabel* helpLabel(QWidget* parent, const char* name, const QString& text, bool opaque, QRect geometry, bool visible)
{
    auto* l = new TWrappedLabel(text, parent);
    l->setObjectName(name);
    l->setAutoFillBackground(opaque);
    l->setGeometry(geometry);
    l->setVisible(visible);
    return l;
}

TButton* button(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
    auto* b = new TButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

TEdit* edit(QWidget* parent, const char* name, QRect geometry)
{
    auto* e = new TEdit(parent);
    e->setObjectName(name);
    e->setGeometry(geometry);
    return e;
}

TPanel* panel(QWidget* parent, const char* name, QRect geometry)
{
    auto* p = new TPanel(parent, clGray);
    p->setObjectName(name);
    p->setGeometry(geometry);
    return p;
}

} // namespace

// CustomizeWindowHint drops the default title bar buttons, so the window gets just those listed:
// there is no maximise button.
TForm1::TForm1(GameAccess game, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , game_(std::move(game))
{
    setObjectName("Form1");
    setWindowTitle(QString(" Quorvane v") + quorvane::programVersion);
    createControls();
    createMenu();
    bindEvents();
    // Ties the window to its layout's size, the fixed client area plus the menu bar, so it cannot
    // be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // An error here is shown without a parent, since the window is not visible yet, and the
    // constructor goes on.
    run([this] { FormCreate(this); });

    ButtonSave->setFocus();
    // The size must be final before the window is centred by it. On a screen with 1920 free pixels
    // from 0, the centre is 959, and a width of 481 puts the left edge at 959 - 240 = 719.
    adjustSize();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TForm1::createControls()
{
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    client->setFixedSize(clientWidth, clientHeight);
    client->setFont(windowFont());
    setCentralWidget(client);

    // Siblings stack in the order they are made, so the labels and the logo come first, beneath
    // every windowed control; the legacy editor, next, makes its own label first.
    createTitle(client);
    createHelpLabels(client);
    createLegacyEditor(client);
    createButtons(client);
    createSlotTable(client);
    createSlotPanel(client);
    createDatabasePanel(client);

    // Tab order; hidden controls are passed over by Qt itself.
    QWidget* const tabOrder[] = {ButtonSave,   ButtonRun,        ButtonExit,  FieldDN,    FieldDIP,
                                 ButtonAccept, ButtonDelete,     ComboBox1,   ButtonAdd,  ButtonRemove,
                                 ButtonPre108, ButtonPre108Done, StringGrid1, FieldPre108};
    // Links neighbours from front to back, 13 calls for the 14 controls, so all of them must have
    // been made by now.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::createTitle(QWidget* client)
{
    makeLabel(client, QString(), {-6, 1, 3, 13}, true); // unnamed, wholly left of the client area
    ImageUlmar = label(client, "ImageUlmar", QString(), {1, 1, 131, 113}, false);
    ImageUlmar->setPixmap(QPixmap(":/logo.bmp"));
    Label8 = helpLabel(client, "Label8", help_texts::credit, true, {153, 64, 70, 26}, true);
    // The box starts 8 pixels above the client area, which leaves 49 of its 57 rows inside. It
    // reaches x = 422 and Label7 starts at 392, so the two overlap; both are made without an
    // opaque background, so neither blots out the other.
    Label5 = label(client, "Label5", "Quorvane ", {144, -8, 279, 57}, false);
    Label5->setFont(titleFont(51));
    Label7 = label(client, "Label7", QString("v") + quorvane::programVersion, {392, 24, 70, 27}, false);
    Label7->setFont(titleFont(24));
}

// The labels of the help panels, one pair shown at a time; where a pair's labels meet, the second
// lies over the first.
void TForm1::createHelpLabels(QWidget* client)
{
    LabelInst1a = helpLabel(client, "LabelInst1a", help_texts::inst1a(), false, {342, 128, 138, 91}, false);
    // The About pair, this label and LabelAb2, is the one shown at start.
    LabelAb1 = helpLabel(client, "LabelAb1", help_texts::ab1(), false, {342, 126, 138, 104}, true);
    // Ends at 125 + 91 = 216 while LabelInst3b starts at 210: six rows overlap, and LabelInst3b
    // has to be made later to lie on top.
    LabelInst3a = helpLabel(client, "LabelInst3a", help_texts::inst3a(), true, {342, 125, 138, 91}, false);
    LabelInst1b = helpLabel(client, "LabelInst1b", help_texts::inst1b(), false, {342, 220, 138, 91}, false);
    LabelAb2 = helpLabel(client, "LabelAb2", help_texts::ab2(), true, {342, 230, 138, 78}, true);
    LabelInst3b = helpLabel(client, "LabelInst3b", help_texts::inst3b(), true, {342, 210, 133, 91}, false);
    LabelDBInst1a = helpLabel(client, "LabelDBInst1a", help_texts::dbInst1a(), true, {342, 128, 139, 65}, false);
    LabelDBInst1b = helpLabel(client, "LabelDBInst1b", help_texts::dbInst1b(), true, {342, 188, 138, 117}, false);
}

// The server address of games before 1.08; the editor is hidden until its button opens it.
void TForm1::createLegacyEditor(QWidget* client)
{
    // The editor's parts share their place with ButtonPre108, whose rows 312 to 336 cross the
    // field, the label and the "Save" button. So either that button shows or the other three do,
    // and the handlers must switch all four together.
    LabelPre108 = label(client, "LabelPre108", "Enter Server IP", {352, 328, 72, 13}, true);
    LabelPre108->hide();
    FieldPre108 = edit(client, "FieldPre108", {344, 304, 137, 21});
    FieldPre108->hide();
    ButtonPre108Done = button(client, "ButtonPre108Done", "Save", {435, 326, 45, 16});
    ButtonPre108Done->hide();
    ButtonPre108 = button(client, "ButtonPre108", "SC 1.00 - 1.07 Users", {357, 312, 110, 25});
}

void TForm1::createButtons(QWidget* client)
{
    ButtonRun = button(client, "ButtonRun", "Run", {5, 213, 78, 50});
    ButtonSave = button(client, "ButtonSave", "Save", {5, 147, 78, 50});
    ButtonExit = button(client, "ButtonExit", "Exit", {5, 276, 78, 50});
}

// The grid lies over the group box but for its caption.
void TForm1::createSlotTable(QWidget* client)
{
    GroupBox1 = new TGroupBox("Custom Gateways ", client);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(90, 121, 135, 24);

    StringGrid1 = new TStringGrid(2, 10, client);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setGeometry(90, 136, 250, 145);
    StringGrid1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StringGrid1->setLineWidth(2);
    StringGrid1->horizontalHeader()->setFixedHeight(20);
    StringGrid1->verticalHeader()->setFixedWidth(11);
    // The minimum first: a row is never made lower than it, and the style's own (Windows: 22
    // pixels for its font) would keep the rows taller than 20.
    StringGrid1->verticalHeader()->setMinimumSectionSize(1);
    // The height of 145 less 4 for the frame and 20 for the header leaves 121, so six whole rows
    // show and the rest needs the scroll bar.
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    // The width of 250 less 4 for the frame, 11 for the row header and 89 + 130 for the columns
    // leaves 16 for the vertical scroll bar. Widening a column takes from that.
    StringGrid1->setColumnWidth(0, 89);
    StringGrid1->setColumnWidth(1, 130);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Vertical only: where a scroll bar is wider than here (Windows: 17 pixels), the second
    // column is cut by a pixel rather than scrolled.
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Puts a server of the database into the selected slot, or empties it.
void TForm1::createSlotPanel(QWidget* client)
{
    Panel2 = panel(client, "Panel2", {90, 285, 250, 55});
    // From here on the parent is the panel, and positions count from its corner: ComboBox1 at (3,
    // 31) lies at (93, 316) in the client area.
    Label4 = label(Panel2, "Label4", "'Add' From Dbase To Selected 'Custom Gateway'.", {10, 2, 234, 13}, false);
    Label6 = label(Panel2, "Label6", "'Remove' sets selected 'Custom Gateway' to nil.", {14, 15, 224, 13}, false);
    ComboBox1 = new TComboBox(Panel2);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(3, 31, 134, 21);
    ButtonAdd = button(Panel2, "ButtonAdd", "Add", {143, 32, 50, 20});
    ButtonRemove = button(Panel2, "ButtonRemove", "Remove", {197, 31, 50, 21});
}

// Enters a server into the database or deletes it.
void TForm1::createDatabasePanel(QWidget* client)
{
    // Starts on row 48, the last one of the title's box, and lies above it because it is made
    // later. It ends where the group box begins, at 48 + 73 = 121.
    Panel1 = panel(client, "Panel1", {238, 48, 235, 73});
    Label1 = label(Panel1, "Label1", "Enter or Delete servers from the Database", {15, 5, 198, 13}, false);
    Label2 = label(Panel1, "Label2", "Name", {5, 23, 28, 13}, false);
    Label3 = label(Panel1, "Label3", "Server IP", {5, 45, 44, 13}, false);
    FieldDN = edit(Panel1, "FieldDN", {60, 20, 125, 21});
    FieldDIP = edit(Panel1, "FieldDIP", {60, 42, 125, 21});
    ButtonAccept = button(Panel1, "ButtonAccept", "Enter", {190, 20, 40, 19});
    ButtonDelete = button(Panel1, "ButtonDelete", "Delete", {190, 42, 40, 21});
}

void TForm1::createMenu()
{
    // The action belongs to its menu and does nothing until bindEvents() connects it.
    const auto item = [](QMenu* menu, const char* name, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        return action;
    };
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    File1 = MainMenu1->addMenu("&File");
    File1->setObjectName("File1");
    Save1 = item(File1, "Save1", "&Save");
    Run1 = item(File1, "Run1", "&Run");
    Exit1 = item(File1, "Exit1", "&Exit");
    Help1 = MainMenu1->addMenu("&Help");
    Help1->setObjectName("Help1");
    General = item(Help1, "General", "&1.08 Gateway Modification");
    General2 = item(Help1, "General2", "&Pre - sc1.08 Modification");
    DatabaseInstructions = item(Help1, "DatabaseInstructions", "&Database Instructions");
    About = item(Help1, "About", "&About");
}

void TForm1::bindEvents()
{
    // The window owns the guard as its parent. It is made before the connections, whose lambda
    // uses it, and after the Exit button and the menu bar, which it takes as ways out.
    clicks_ = new ClickGuard(this, {ButtonExit, MainMenu1});
    // The check on busy() is needed besides the event filter, because signals also arise without
    // input: one that a running handler sets off by changing a control is dropped here too. A
    // handler that needs another one's work therefore calls it directly.
    const auto bind = [this](auto* source, auto signal, void (TForm1::*handler)(QObject*)) {
        connect(source, signal, this, [this, source, handler] {
            const bool wayOut = handler == &TForm1::ButtonExitClick || handler == &TForm1::Exit1Click;
            // A click that came while another waited is dropped; the player may still leave.
            if (clicks_->busy() && !wayOut)
                return;
            // The menu's items click their buttons, which are the clicks.
            if (wayOut || handler == &TForm1::Save1Click || handler == &TForm1::Run1Click) {
                // No Click is held here. With one, busy() would be true when Save1Click or
                // Run1Click clicks its button, and that button's signal would be dropped; and
                // close() would find a click running and only be put off.
                run([&] { (this->*handler)(source); });
                return;
            }
            {
                // The inner block ends the click before closePending_ is looked at. Were it still
                // alive, closeEvent() would find the guard busy and put the close off again.
                const ClickGuard::Click click(*clicks_);
                run([&] { (this->*handler)(source); });
            }
            if (closePending_) {
                // Cleared before closing, since run() keeps errors silent while it is set, and one
                // from FormClose has to be shown.
                closePending_ = false;
                close();
            }
        });
    };
    bind(ButtonSave, &QPushButton::clicked, &TForm1::ButtonSaveClick);
    bind(ButtonRun, &QPushButton::clicked, &TForm1::ButtonRunClick);
    bind(ButtonExit, &QPushButton::clicked, &TForm1::ButtonExitClick);
    bind(ButtonAccept, &QPushButton::clicked, &TForm1::ButtonAcceptClick);
    bind(ButtonDelete, &QPushButton::clicked, &TForm1::ButtonDeleteClick);
    bind(ButtonAdd, &QPushButton::clicked, &TForm1::ButtonAddClick);
    bind(ButtonRemove, &QPushButton::clicked, &TForm1::ButtonRemoveClick);
    bind(ButtonPre108, &QPushButton::clicked, &TForm1::ButtonPre108Click);
    bind(ButtonPre108Done, &QPushButton::clicked, &TForm1::ButtonPre108DoneClick);
    // Opening the list and changing its text count as clicks too, so they are dropped while
    // another handler runs.
    bind(ComboBox1, &TComboBox::dropDown, &TForm1::ComboBox1DropDown);
    bind(ComboBox1, &TComboBox::changed, &TForm1::ComboBox1Change);
    bind(Save1, &QAction::triggered, &TForm1::Save1Click);
    bind(Run1, &QAction::triggered, &TForm1::Run1Click);
    bind(Exit1, &QAction::triggered, &TForm1::Exit1Click);
    bind(General, &QAction::triggered, &TForm1::GeneralClick);
    bind(General2, &QAction::triggered, &TForm1::General2Click);
    bind(DatabaseInstructions, &QAction::triggered, &TForm1::DatabaseInstructionsClick);
    bind(About, &QAction::triggered, &TForm1::AboutClick);

    // Connected past bind(), so the slots are stored at the session's end even while a click runs.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { storeSlotsAtSessionEnd(); });
}

// Returns true when the handler came to its end and false when it threw, whether or not the error
// was shown. Only exceptions derived from std::exception are caught.
bool TForm1::run(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        // A player who closed the window meanwhile is leaving: no error keeps them.
        if (!closePending_)
            showStandardError(isVisible() ? this : nullptr, QString::fromUtf8(error.what()));
    }
    return false;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (clicks_->busy()) {
        // Set before the wait is cancelled, so that an error the cancelled handler throws stays
        // silent. The event is ignored, as the handler is still on the stack and uses this window;
        // the lambda in bindEvents() calls close() when it is done.
        closePending_ = true;
        game_.cancelWait();
        event->ignore();
        return;
    }
    // FormClose may change this: caNone keeps the window open, and every other value lets it
    // close.
    TCloseAction action = TCloseAction::caHide;
    if (run([&] { FormClose(this, action); }))
        event->setAccepted(action != TCloseAction::caNone);
    else
        // The error has been shown; the user may still leave without storing.
        event->setAccepted(
            askProgramQuestion(this, "The Custom Gateways have not been stored.\n\nClose without storing them?"));
}

// Sends the same close event as the close box, so leaving by either way passes closeEvent() and
// its storing.
void TForm1::ButtonExitClick(QObject*)
{
    close();
}

// Goes through the button's own signal, so the click is guarded there, and a disabled button does
// nothing.
void TForm1::Save1Click(QObject*)
{
    ButtonSave->click();
}

void TForm1::Run1Click(QObject*)
{
    ButtonRun->click();
}

// Both this handler and the button's are ways out, so the item works while another click waits;
// closeEvent() then puts the close off.
void TForm1::Exit1Click(QObject*)
{
    ButtonExit->click();
}
