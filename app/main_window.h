#pragma once

#include "game/registry_access.h"

#include <QMainWindow>

#include <functional>
#include <string>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class TButton;
class TComboBox;
class TEdit;
class TPanel;
class TStringGrid;

class ClickGuard;

// What the window reaches outside itself besides the settings file: the registry and Run. The
// program passes the platform's own (game/platform.h); tests pass their fakes.
struct GameAccess {
    quorvane::RegistryBackend& registry;
    // Run: reads the game's command line and starts it.
    std::function<void()> runGame;
    // Gives up the wait on another program that a click is in: the player leaves meanwhile.
    std::function<void()> cancelWait = [] {};
};

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// The main window. Its members are the named components of the window and the handlers bound to
// their events; each handler reads controls, calls the core and writes controls. The handlers are
// defined in app/, one file per subsystem (slot_table_handlers.cpp, database_editor_handlers.cpp,
// game_handlers.cpp).
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(GameAccess game, QWidget* parent = nullptr);

    // The slot table is stored when the session ends (log-off, shutdown) as at a close.
    void storeSlotsAtSessionEnd();

    TButton* ButtonSave;
    TButton* ButtonRun;
    TButton* ButtonExit;
    QLabel* ImageUlmar;
    QLabel* Label8;
    QLabel* Label5;
    QLabel* Label7;
    TPanel* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    TEdit* FieldDN;
    TEdit* FieldDIP;
    TButton* ButtonAccept;
    TButton* ButtonDelete;
    QGroupBox* GroupBox1;
    TStringGrid* StringGrid1;
    TPanel* Panel2;
    QLabel* Label4;
    QLabel* Label6;
    TComboBox* ComboBox1;
    TButton* ButtonAdd;
    TButton* ButtonRemove;
    QLabel* LabelInst1a;
    QLabel* LabelInst1b;
    QLabel* LabelInst3a;
    QLabel* LabelInst3b;
    QLabel* LabelAb1;
    QLabel* LabelAb2;
    QLabel* LabelDBInst1a;
    QLabel* LabelDBInst1b;
    TEdit* FieldPre108;
    TButton* ButtonPre108;
    TButton* ButtonPre108Done;
    QLabel* LabelPre108;
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* Save1;
    QAction* Run1;
    QAction* Exit1;
    QMenu* Help1;
    QAction* General;
    QAction* General2;
    QAction* DatabaseInstructions;
    QAction* About;

    // Main window
    void ButtonExitClick(QObject* Sender);
    void Save1Click(QObject* Sender);
    void Run1Click(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void GeneralClick(QObject* Sender);
    void General2Click(QObject* Sender);
    void DatabaseInstructionsClick(QObject* Sender);
    void AboutClick(QObject* Sender);

    // Gateway slots and server database
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ButtonAddClick(QObject* Sender);
    void ButtonRemoveClick(QObject* Sender);
    void ComboBox1DropDown(QObject* Sender);
    void ComboBox1Change(QObject* Sender);
    void ButtonAcceptClick(QObject* Sender);
    void ButtonDeleteClick(QObject* Sender);

    // Game settings and launch
    void ButtonSaveClick(QObject* Sender);
    void ButtonPre108Click(QObject* Sender);
    void ButtonPre108DoneClick(QObject* Sender);
    void ButtonRunClick(QObject* Sender);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createTitle(QWidget* client);
    void createHelpLabels(QWidget* client);
    void createLegacyEditor(QWidget* client);
    void createButtons(QWidget* client);
    void createSlotTable(QWidget* client);
    void createSlotPanel(QWidget* client);
    void createDatabasePanel(QWidget* client);
    void createMenu();
    void bindEvents();
    // Runs a handler; an error that escapes it is shown by the standard error display.
    bool run(const std::function<void()>& handler);

    GameAccess game_;
    ClickGuard* clicks_ = nullptr;
    // The player closed the window while a click waited: it closes once that click is over.
    bool closePending_ = false;
};
