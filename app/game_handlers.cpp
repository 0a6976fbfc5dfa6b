#include "app/main_window.h"

#include "app/message_box.h"
#include "app/string_grid.h"
#include "app/toolkit.h"
#include "game/code_page.h"
#include "game/gateway_list.h"
#include "game/registry_access.h"
#include "app/slot_grid.h"

#include <QLabel>

using namespace quorvane;

namespace {

const char* const legacyValueName = "Server List";
const char* const installKey = "\\Software\\Blizzard Entertainment\\Starcraft\\";
const char* const programValueName = "Program";

// A registry object with the key opened, created when missing; whether that worked shows at the
// first write.
TRegistry openKey(RegistryBackend& backend, RootKey root, const char* key)
{
    TRegistry registry(backend);
    registry.setRootKey(root);
    registry.OpenKey(key);
    return registry;
}

} // namespace

void TForm1::ButtonSaveClick(QObject*)
{
    const GatewayList list = assembleGatewayList(slotsOf(*StringGrid1), StringGrid1->row());
    if (list.problem) {
        showProgramMessage(this, QString::fromStdString(list.problem->message()));
        return;
    }
    TRegistry registry = openKey(game_.registry, RootKey::CurrentUser, configurationKey);
    registry.WriteBinaryData(gatewayValueName, list.bytes);
    registry.CloseKey();
}

void TForm1::ButtonPre108Click(QObject*)
{
    FieldPre108->show();
    ButtonPre108->hide();
    LabelPre108->show();
    ButtonPre108Done->show();
    TRegistry registry = openKey(game_.registry, RootKey::LocalMachine, configurationKey);
    FieldPre108->setText(QString::fromStdString(registry.ReadString(legacyValueName)));
    registry.CloseKey();
    FieldPre108->setFocus();
}

void TForm1::ButtonPre108DoneClick(QObject*)
{
    // The game reads the address in its code page: a character that page lacks would reach it as
    // "?", so such an address stays in the open editor.
    if (!toGameCodePage(FieldPre108->text().toStdString())) {
        showProgramMessage(this, "The Server IP holds a character that the game cannot show. Change it; nothing was saved.");
        return;
    }
    FieldPre108->hide();
    ButtonPre108->show();
    ButtonPre108Done->hide();
    LabelPre108->hide();
    TRegistry registry = openKey(game_.registry, RootKey::LocalMachine, configurationKey);
    registry.WriteString(legacyValueName, FieldPre108->text().toStdString());
    registry.CloseKey();
}

void TForm1::ButtonRunClick(QObject*)
{
    TRegistry registry = openKey(game_.registry, RootKey::LocalMachine, installKey);
    const std::string commandLine = registry.ReadString(programValueName);
    registry.CloseKey();
    game_.startProgram(commandLine);
}
