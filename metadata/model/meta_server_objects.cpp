/*
 * Implements the shared behaviour of a host and the lists below it, leaving the server queries to
 * derived classes: several base methods throw EAbstractError until overridden. A host creates its
 * users, and a user its grants, on first access through virtual Create methods. Refreshing runs
 * from THost::Refresh through RefreshUsers to the virtual Refresh. Flags held by the lists and
 * users tell the name setters whether a change comes from loading or from an edit.
 */
#include "metadata/model/meta_server_objects.h"

#include <stdexcept>

#include "platform/format.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {

// ---------------------------------------------------------------------------------------------
// Users, grants, variables, processes

void TMetaGrant::SetName(const std::string& value) {
  // An equal name leaves the modified mark as it was.
  if (value == name_) return;
  name_ = value;
  bool loading = false;
  // Loading means that the owning list is refreshing or its user has the kLoading bit. A grant
  // outside a TMetaGrants counts as edited.
  if (const auto* grants = dynamic_cast<const TMetaGrants*>(Collection()))
    loading = grants->Refreshing() || (grants->User() && grants->User()->IsLoading());
  // A different name set while loading also clears an earlier mark, unlike TMetaUser::SetName,
  // which leaves it.
  modified_ = !loading;
}

void TMetaGrant::Assign(const TPersistent& source) {
  if (const auto* grant = dynamic_cast<const TMetaGrant*>(&source)) {
    // Goes through SetName so that a copied name updates the modified mark as an edit would.
    if (grant != this) SetName(grant->name_);
    return;
  }
  TCollectionItem::Assign(source);
}

// The lambda turns the typed factory into one that returns the base item type. GetItem's unchecked
// cast relies on the list's items coming from it.
TMetaGrants::TMetaGrants(TMetaUser* user, TGrantFactory factory)
    : TCollection([factory = std::move(factory)]() -> std::unique_ptr<TCollectionItem> {
        return factory();
      }),
      user_(user) {}

std::string TMetaGrants::GetGrantsText() const {
  std::string text;
  for (int i = 0; i < Count(); ++i) {
    const std::string grant = GetItem(i)->GetGrantText();
    text += grant;
    // Texts "A", "" and "B" give "A\r\nB": the empty one adds neither text nor line end.
    if (i < Count() - 1 && !grant.empty()) text += "\r\n";
  }
  return text;
}

void TMetaGrants::ApplyGrants() {
  TFlagGuard applying(applying_);
  Apply();
}

void TMetaGrants::RefreshGrants() {
  // Calling Refresh directly would leave Refreshing false, and names read from the server would
  // then mark their grants as modified.
  TFlagGuard refreshing(refreshing_);
  Refresh();
}

TMetaUser::TMetaUser() = default;
TMetaUser::~TMetaUser() = default;

TMetaGrants& TMetaUser::Grants() const {
  // CreateGrants is virtual, so a derived user can supply its own list type; the result must not
  // be null, as it is dereferenced at once.
  if (!grants_) grants_ = const_cast<TMetaUser*>(this)->CreateGrants();
  return *grants_;
}

void TMetaUser::Apply() {
  throw EAbstractError();
}

std::unique_ptr<TMetaGrants> TMetaUser::CreateGrants() {
  return std::make_unique<TMetaGrants>(this, [] { return std::make_unique<TMetaGrant>(); });
}

void TMetaUser::SetName(const std::string& value) {
  if (value == name_) return;
  name_ = value;
  if (!IsLoading()) modified_ = true;
}

void TMetaUser::Assign(const TPersistent& source) {
  if (const auto* user = dynamic_cast<const TMetaUser*>(&source)) {
    if (user == this) return;
    // Copies the fields directly instead of calling SetName and SetHost, so this user's modified
    // mark stays unchanged.
    name_ = user->name_;
    host_ = user->host_;
    // Runs before the state bits are copied, so TMetaGrant::SetName still sees this user's old
    // loading state. The source's list is created if it had none.
    Grants().Assign(user->Grants());
    state_bits_ = user->state_bits_;
    return;
  }
  TCollectionItem::Assign(source);
}

TMetaUsers::TMetaUsers(THost* host, TUserFactory factory)
    : TCollection([factory = std::move(factory)]() -> std::unique_ptr<TCollectionItem> {
        return factory();
      }),
      host_(host) {}

void TMetaUsers::Refresh() {
  throw EAbstractError();
}

void TMetaUsers::RefreshUsers() {
  // Needed around the virtual call so that overrides and the items they fill can see Refreshing.
  TFlagGuard refreshing(refreshing_);
  Refresh();
}

void TVariable::SetValue(const std::string& value) {
  if (value != value_) value_ = value;
}

void TVariable::SetName(const std::string& value) {
  if (value != name_) name_ = value;
}

void TVariable::SetIsStatus(bool value) {
  if (value != is_status_) is_status_ = value;
}

void TVariable::Assign(const TPersistent& source) {
  if (const auto* variable = dynamic_cast<const TVariable*>(&source)) {
    name_ = variable->name_;
    value_ = variable->value_;
    return;
  }
  TCollectionItem::Assign(source);
}

TVariables::TVariables(THost* host, TVariableFactory factory)
    : TCollection([factory = std::move(factory)]() -> std::unique_ptr<TCollectionItem> {
        return factory();
      }),
      host_(host) {}

void TVariables::Refresh() {
  throw EAbstractError();
}

TProcesses::TProcesses(THost* host, TProcessFactory factory)
    : TCollection([factory = std::move(factory)]() -> std::unique_ptr<TCollectionItem> {
        return factory();
      }),
      host_(host) {}

void TProcesses::Refresh() {
  throw EAbstractError();
}

// ---------------------------------------------------------------------------------------------
// Hosts

THost::~THost() = default;

HRESULT THost::QueryInterface(const std::type_info& iid, void** object) {
  if (!object) return E_NOINTERFACE;
  *object = nullptr;
  return GetInterface(iid, object) ? S_OK : E_NOINTERFACE;
}

bool THost::GetInterface(const std::type_info& iid, void** object) {
  if (iid == typeid(IInterface)) {
    *object = static_cast<IInterface*>(this);
    return true;
  }
  return false;
}

TMetaUsers& THost::Users() const {
  // If CreateUsers throws, as the base version does, users_ stays null and the next call tries
  // again.
  if (!users_) users_ = const_cast<THost*>(this)->CreateUsers();
  return *users_;
}

void THost::SetLogin(const std::string& value) {
  if (value != login_) login_ = value;
}

void THost::SetHost(const std::string& value) {
  if (value != host_) host_ = value;
}

void THost::SetPassword(const std::string& value) {
  if (value != password_) password_ = value;
}

void THost::SetLoginPrompt(bool value) {
  if (value != login_prompt_) login_prompt_ = value;
}

std::unique_ptr<TMetaUsers> THost::CreateUsers() {
  throw EAbstractError();
}
bool THost::GetConnected() const {
  throw EAbstractError();
}
void THost::SetConnected(bool) {
  throw EAbstractError();
}

void THost::Refresh() {
  // Goes through Users(), so a first refresh also creates the list.
  Users().RefreshUsers();
}

bool THost::Connect() {
  if (!GetLoginPrompt()) return true;
  // An installed host hook replaces the dialog completely, and its answer becomes the result.
  if (const THostLoginHook hook = HostLoginHook()) return hook(*this);
  const TLoginDialogHook dialog = LoginDialogHook();
  if (!dialog) return true;  // no dialog in this program: nothing to ask
  std::string login = GetLogin();
  // The dialog is given the current login but an empty password, not the stored one.
  std::string password;
  // A refused dialog leaves the host's login and password untouched, since both are set after it
  // succeeds.
  if (!dialog(GetHost(), login, password)) return false;
  SetLogin(login);
  SetPassword(password);
  return true;
}

void THost::Disconnect() {
  // Tests the pointer instead of calling Users(), which would create a list just to empty it.
  if (users_) users_->Clear();
}

void THost::GetDatabaseNames(TStringList*) {}

}  // namespace dv
