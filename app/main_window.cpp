#include "app/main_window.h"

#include "app/help_texts.h"
#include "app/message_box.h"
#include "app/string_grid.h"
#include "app/toolkit.h"
#include "app/version.h"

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

QLabel* helpLabel(QWidget* parent, const QString& text, bool opaque, QRect geometry, bool visible)
{
    auto* label = new TWrappedLabel(text, parent);
    label->setAutoFillBackground(opaque);
    label->setGeometry(geometry);
    label->setVisible(visible);
    return label;
}

TButton* button(QWidget* parent, const QString& caption, QRect geometry)
{
    auto* b = new TButton(caption, parent);
    b->setGeometry(geometry);
    return b;
}

TEdit* edit(QWidget* parent, QRect geometry)
{
    auto* e = new TEdit(parent);
    e->setGeometry(geometry);
    return e;
}

} // namespace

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
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    run([this] { FormCreate(this); });

    ButtonSave->setFocus();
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

    // Labels and the image lie beneath every windowed control; siblings stack in creation order.
    LabelInst1a = helpLabel(client, help_texts::inst1a(), false, {342, 128, 138, 91}, false);
    LabelAb1 = helpLabel(client, help_texts::ab1(), false, {342, 126, 138, 104}, true);
    LabelInst3a = helpLabel(client, help_texts::inst3a(), true, {342, 125, 138, 91}, false);
    LabelInst1b = helpLabel(client, help_texts::inst1b(), false, {342, 220, 138, 91}, false);
    makeLabel(client, QString(), {-6, 1, 3, 13}, true); // unnamed, wholly left of the client area
    ImageUlmar = makeLabel(client, QString(), {1, 1, 131, 113}, false);
    ImageUlmar->setPixmap(QPixmap(":/logo.bmp"));
    Label8 = helpLabel(client, help_texts::credit, true, {153, 64, 70, 26}, true);
    LabelAb2 = helpLabel(client, help_texts::ab2(), true, {342, 230, 138, 78}, true);
    Label5 = makeLabel(client, "Quorvane ", {144, -8, 279, 57}, false);
    Label5->setFont(titleFont(51));
    Label7 = makeLabel(client, QString("v") + quorvane::programVersion, {392, 24, 70, 27}, false);
    Label7->setFont(titleFont(24));
    LabelInst3b = helpLabel(client, help_texts::inst3b(), true, {342, 210, 133, 91}, false);
    LabelDBInst1a = helpLabel(client, help_texts::dbInst1a(), true, {342, 128, 139, 65}, false);
    LabelDBInst1b = helpLabel(client, help_texts::dbInst1b(), true, {342, 188, 138, 117}, false);
    LabelPre108 = makeLabel(client, "Enter Server IP", {352, 328, 72, 13}, true);
    LabelPre108->hide();

    GroupBox1 = new TGroupBox("Custom Gateways ", client);
    GroupBox1->setGeometry(90, 121, 135, 24);

    FieldPre108 = edit(client, {344, 304, 137, 21});
    FieldPre108->hide();
    ButtonPre108Done = button(client, "Save", {435, 326, 45, 16});
    ButtonPre108Done->hide();

    Panel1 = new TPanel(client, clGray);
    Panel1->setGeometry(238, 48, 235, 73);
    Label1 = makeLabel(Panel1, "Enter or Delete servers from the Database", {15, 5, 198, 13}, false);
    Label2 = makeLabel(Panel1, "Name", {5, 23, 28, 13}, false);
    Label3 = makeLabel(Panel1, "Server IP", {5, 45, 44, 13}, false);
    FieldDN = edit(Panel1, {60, 20, 125, 21});
    FieldDIP = edit(Panel1, {60, 42, 125, 21});
    ButtonAccept = button(Panel1, "Enter", {190, 20, 40, 19});
    ButtonDelete = button(Panel1, "Delete", {190, 42, 40, 21});

    ButtonRun = button(client, "Run", {5, 213, 78, 50});
    ButtonSave = button(client, "Save", {5, 147, 78, 50});
    ButtonExit = button(client, "Exit", {5, 276, 78, 50});

    StringGrid1 = new TStringGrid(2, 10, client);
    StringGrid1->setGeometry(90, 136, 250, 145);
    StringGrid1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StringGrid1->setLineWidth(2);
    StringGrid1->horizontalHeader()->setFixedHeight(20);
    StringGrid1->verticalHeader()->setFixedWidth(11);
    // The minimum first: a row is never made lower than it, and the style's own (Windows: 22
    // pixels for its font) would keep the rows taller than 20.
    StringGrid1->verticalHeader()->setMinimumSectionSize(1);
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringGrid1->setColumnWidth(0, 89);
    StringGrid1->setColumnWidth(1, 130);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Vertical only: where a scroll bar is wider than here (Windows: 17 pixels), the second
    // column is cut by a pixel rather than scrolled.
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Panel2 = new TPanel(client, clGray);
    Panel2->setGeometry(90, 285, 250, 55);
    Label4 = makeLabel(Panel2, "'Add' From Dbase To Selected 'Custom Gateway'.", {10, 2, 234, 13}, false);
    Label6 = makeLabel(Panel2, "'Remove' sets selected 'Custom Gateway' to nil.", {14, 15, 224, 13}, false);
    ComboBox1 = new TComboBox(Panel2);
    ComboBox1->setGeometry(3, 31, 134, 21);
    ButtonAdd = button(Panel2, "Add", {143, 32, 50, 20});
    ButtonRemove = button(Panel2, "Remove", {197, 31, 50, 21});

    ButtonPre108 = button(client, "SC 1.00 - 1.07 Users", {357, 312, 110, 25});

    const std::pair<QObject*, const char*> names[] = {
        {ButtonSave, "ButtonSave"},
        {ButtonRun, "ButtonRun"},
        {ButtonExit, "ButtonExit"},
        {ImageUlmar, "ImageUlmar"},
        {Label8, "Label8"},
        {Label5, "Label5"},
        {Label7, "Label7"},
        {Panel1, "Panel1"},
        {Label1, "Label1"},
        {Label2, "Label2"},
        {Label3, "Label3"},
        {FieldDN, "FieldDN"},
        {FieldDIP, "FieldDIP"},
        {ButtonAccept, "ButtonAccept"},
        {ButtonDelete, "ButtonDelete"},
        {GroupBox1, "GroupBox1"},
        {StringGrid1, "StringGrid1"},
        {Panel2, "Panel2"},
        {Label4, "Label4"},
        {Label6, "Label6"},
        {ComboBox1, "ComboBox1"},
        {ButtonAdd, "ButtonAdd"},
        {ButtonRemove, "ButtonRemove"},
        {LabelInst1a, "LabelInst1a"},
        {LabelInst1b, "LabelInst1b"},
        {LabelInst3a, "LabelInst3a"},
        {LabelInst3b, "LabelInst3b"},
        {LabelAb1, "LabelAb1"},
        {LabelAb2, "LabelAb2"},
        {LabelDBInst1a, "LabelDBInst1a"},
        {LabelDBInst1b, "LabelDBInst1b"},
        {FieldPre108, "FieldPre108"},
        {ButtonPre108, "ButtonPre108"},
        {ButtonPre108Done, "ButtonPre108Done"},
        {LabelPre108, "LabelPre108"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(name);

    // Tab order; hidden controls are passed over by Qt itself.
    QWidget* const tabOrder[] = {ButtonSave,   ButtonRun,        ButtonExit,  FieldDN,    FieldDIP,
                                 ButtonAccept, ButtonDelete,     ComboBox1,   ButtonAdd,  ButtonRemove,
                                 ButtonPre108, ButtonPre108Done, StringGrid1, FieldPre108};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::createMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    File1 = MainMenu1->addMenu("&File");
    File1->setObjectName("File1");
    Save1 = File1->addAction("&Save");
    Run1 = File1->addAction("&Run");
    Exit1 = File1->addAction("&Exit");
    Help1 = MainMenu1->addMenu("&Help");
    Help1->setObjectName("Help1");
    General = Help1->addAction("&1.08 Gateway Modification");
    General2 = Help1->addAction("&Pre - sc1.08 Modification");
    DatabaseInstructions = Help1->addAction("&Database Instructions");
    About = Help1->addAction("&About");
    Save1->setObjectName("Save1");
    Run1->setObjectName("Run1");
    Exit1->setObjectName("Exit1");
    General->setObjectName("General");
    General2->setObjectName("General2");
    DatabaseInstructions->setObjectName("DatabaseInstructions");
    About->setObjectName("About");
}

void TForm1::bindEvents()
{
    const auto bind = [this](auto* source, auto signal, void (TForm1::*handler)(QObject*)) {
        connect(source, signal, this, [this, source, handler] { run([&] { (this->*handler)(source); }); });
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
    bind(ComboBox1, &TComboBox::dropDown, &TForm1::ComboBox1DropDown);
    bind(ComboBox1, &TComboBox::changed, &TForm1::ComboBox1Change);
    bind(Save1, &QAction::triggered, &TForm1::Save1Click);
    bind(Run1, &QAction::triggered, &TForm1::Run1Click);
    bind(Exit1, &QAction::triggered, &TForm1::Exit1Click);
    bind(General, &QAction::triggered, &TForm1::GeneralClick);
    bind(General2, &QAction::triggered, &TForm1::General2Click);
    bind(DatabaseInstructions, &QAction::triggered, &TForm1::DatabaseInstructionsClick);
    bind(About, &QAction::triggered, &TForm1::AboutClick);

    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { storeSlotsAtSessionEnd(); });
}

bool TForm1::run(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        showStandardError(isVisible() ? this : nullptr, QString::fromUtf8(error.what()));
    }
    return false;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    TCloseAction action = TCloseAction::caHide;
    if (run([&] { FormClose(this, action); }))
        event->setAccepted(action != TCloseAction::caNone);
    else
        // The error has been shown; the user may still leave without storing.
        event->setAccepted(
            askProgramQuestion(this, "The Custom Gateways have not been stored.\n\nClose without storing them?"));
}

void TForm1::ButtonExitClick(QObject*)
{
    close();
}

void TForm1::Save1Click(QObject*)
{
    ButtonSave->click();
}

void TForm1::Run1Click(QObject*)
{
    ButtonRun->click();
}

void TForm1::Exit1Click(QObject*)
{
    ButtonExit->click();
}
