// The login questions of database registrations and hosts: the desktop program installs a dialog,
// the console program asks nothing.
#pragma once

#include <functional>
#include <string>

namespace dv {

class THost;

// ---------------------------------------------------------------------------------------------
// Login questions (installed by the desktop program; the console program asks nothing)

// Asks for a login for Name (a database or host name) with Login proposed; true and the
// entered values when the user confirms.
using TLoginDialogHook =
    std::function<bool(const std::string& name, std::string& login, std::string& password)>;
void SetLoginDialogHook(TLoginDialogHook hook);
// Answers a host's login question before the dialog is considered.
using THostLoginHook = std::function<bool(THost& host)>;
void SetHostLoginHook(THostLoginHook hook);

// The hooks installed (empty when none).
TLoginDialogHook LoginDialogHook();
THostLoginHook HostLoginHook();

}  // namespace dv
