#include "app/main_window.h"

#include "app/busy_cursor.h"
#include "app/message_box.h"
#include "app/string_grid.h"
#include "app/widgets.h"
#include "game/code_page.h"
#include "game/gateway_list.h"
#include "game/registry_access.h"
#include "app/slot_grid.h"

#include <QLabel>

#include <exception>

using namespace quorvane;

namespace {

const char* const legacyValueName = "Server List";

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
    const BusyCursor busy;
    TRegistry registry = openKey(game_.registry, RootKey::CurrentUser, configurationKey);
    registry.WriteBinaryData(gatewayValueName, list.bytes);
    registry.CloseKey();
}

void TForm1::ButtonPre108Click(QObject*)
{
    // The value is read before the editor opens. One that could not be read at all leaves it
    // closed: its Save, the only way to close it, would store the field over a value nobody saw.
    // A value of another type opens it with the error, so that Save can replace that value.
    std::string address;
    std::exception_ptr wrongType;
    {
        const BusyCursor busy;
        TRegistry registry = openKey(game_.registry, RootKey::LocalMachine, configurationKey);
        try {
            address = registry.ReadString(legacyValueName);
        } catch (const ERegistryUnreadable&) {
            throw;
        } catch (const ERegistryException&) {
            wrongType = std::current_exception();
        }
        registry.CloseKey();
    }
    FieldPre108->show();
    ButtonPre108->hide();
    LabelPre108->show();
    ButtonPre108Done->show();
    if (wrongType)
        std::rethrow_exception(wrongType);
    FieldPre108->setText(QString::fromStdString(address));
    FieldPre108->setFocus();
}

void TForm1::ButtonPre108DoneClick(QObject*)
{
    // The game reads the address in its code page: a character that page lacks would reach it as
    // "?", so such an address stays in the open editor.
    if (!toGameCodePage(FieldPre108->text().toStdString())) {
        showProgramMessage(this,
                           "The Server IP holds a character that the game cannot show. Change it; nothing was saved.");
        return;
    }
    FieldPre108->hide();
    ButtonPre108->show();
    ButtonPre108Done->hide();
    LabelPre108->hide();
    const BusyCursor busy;
    TRegistry registry = openKey(game_.registry, RootKey::LocalMachine, configurationKey);
    registry.WriteString(legacyValueName, FieldPre108->text().toStdString());
    registry.CloseKey();
}

void TForm1::ButtonRunClick(QObject*)
{
    const BusyCursor busy;
    game_.runGame();
}
