/*
 * Supplies the names, registry keys, template previews and registered-database lookups of a
 * product line from a set of rows. The application constants build their rows once, on the first
 * Row call with a valid index, and set themselves as owner of each, which is where a row gets the
 * database family's name. Registry keys for shared data hang on the administration tool's row,
 * while the facade answers from the product row and gives an empty text when there is none.
 * Template previews combine plain ini reads with TTunnelOptions, using the owner to decide which
 * tunnels may be shown. The process-wide instances at the end are made on first use, application
 * constants before facade.
 */
#include "metadata/product/product_constants.h"

#include "metadata/model/meta_repository.h"
#include "metadata/model/meta_server_objects.h"
#include "metadata/mysql/my_repository.h"
#include "metadata/product/tunnel_options.h"
#include "platform/format.h"
#include "platform/mem_ini_file.h"
#include "platform/reg_store.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// Ends in a backslash because GetRegistryKey appends the product's name directly.
constexpr const char* kMakerKey = "\\Software\\ORV\\";
constexpr const char* kCrLf = "\r\n";

constexpr const char* kSourceSection = "#SourceDB#";
constexpr const char* kTargetSection = "#TargetDB#";

// The order in which the rows are made.
constexpr std::array<int, TBaseOrvAppConsts::kRowCount> kRowCreationOrder = {0, 1, 3, 4, 5, 6,
                                                                             7, 8, 2, 9, 10};

constexpr const char* kDelvoraSite = "https://www.orv-software.example/delvora/";

// A flag of a template section: an integer (not 0 is true) or the text True/False, as the
// settings storage writes Boolean properties; anything else gives the default.
bool ReadIniFlag(const TMemIniFile& ini, const std::string& section, const char* ident,
                 bool default_value) {
  // Trimmed first, so " True " counts as True. A missing key reads as empty text and falls through
  // to ReadBool with the caller's default.
  const std::string text = Trim(ini.ReadString(section, ident, ""));
  if (SameText(text, "True")) return true;
  if (SameText(text, "False")) return false;
  return ini.ReadBool(section, ident, default_value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TToolConsts

std::string TToolConsts::GetHelpFileName() const {
  return GetCodeName() + ".chm";
}

std::string TToolConsts::GetRegistryKey() const {
  return kMakerKey + GetRegistryName();
}

// The name is known only after CreateRows has set the owner; a row used on its own yields titles
// that end in "for ".
std::string TToolConsts::DBMSName() const {
  return owner_ ? owner_->GetDBMSName() : std::string();
}

// ---------------------------------------------------------------------------------------------
// TBaseUtilityConsts

bool TBaseUtilityConsts::GetInterface(const std::type_info& iid, void** object) {
  // ITemplateConsts and IConsoleConsts are further bases beside TToolConsts, so their addresses
  // differ from that of the row. The cast must come before the store into void*, because the
  // receiver turns the pointer back into exactly the requested interface type.
  if (iid == typeid(ITemplateConsts)) {
    *object = static_cast<ITemplateConsts*>(this);
    return true;
  }
  if (iid == typeid(IConsoleConsts)) {
    *object = static_cast<IConsoleConsts*>(this);
    return true;
  }
  return TToolConsts::GetInterface(iid, object);
}

std::string TBaseUtilityConsts::GetConsoleName() const {
  return GetCodeName() + "C";
}

std::string TBaseUtilityConsts::GetTemplateFilter() const {
  const std::string ext = GetTemplateExt();
  // Descriptions and masks alternate, separated by bars. For ".vkt" and the MySQL product row the
  // first pair is "ORV Delvora 2007 for MySQL templates (*.vkt)" and "*.vkt".
  return GetFullTitle() + " templates (*" + ext + ")|*" + ext + "|All files (*.*)|*.*";
}

std::string TBaseUtilityConsts::GetConnectionDescription(const std::string& file_name,
                                                         const std::string& section) const {
  const TMemIniFile ini(file_name);
  std::string result;
  // A section without a Remote key counts as remote, so its Host is still shown; only a Remote
  // that is present and reads as false forces localhost. Host=db1, Port=3307 and no Remote give
  // "Host: db1" and "Port: 3307".
  if (ReadIniFlag(ini, section, "Remote", false) || !ini.ValueExists(section, "Remote"))
    result = "Host: " + ini.ReadString(section, "Host", "localhost");
  else
    result = "Host: localhost";
  if (ini.ValueExists(section, "Port"))
    result += kCrLf + std::string("Port: ") + ini.ReadString(section, "Port", "0");
  if (ini.ValueExists(section, "DBFile"))
    result += kCrLf + std::string("Database: ") + ini.ReadString(section, "DBFile", "");
  return result;
}

// The text begins with a line break so that it can be appended straight after the connection
// description, and is empty when there is nothing to add.
std::string TBaseUtilityConsts::GetTunnelDescription(const std::string& file_name,
                                                     const std::string& section) const {
  const TBaseOrvAppConsts* config = Owner();
  TTunnelOptions options(config);
  // Loaded without unscrambling, since only the host, port and URL are shown; a password that
  // cannot be decoded therefore does not stop the preview. A bad tunnel type, port or flag still
  // throws EConvertError from here.
  options.LoadFromIni(file_name, section, false);
  if (!config) return {};
  if (options.GetTunnelType() == ttSSH && config->GetSSHTunnelAllowed())
    return kCrLf + Format("SSH Tunnel - %s:%d", {options.GetSSHHostName(), options.GetSSHPort()});
  if (options.GetTunnelType() == ttHTTP && config->GetHTTPTunnelAllowed())
    return kCrLf + Format("HTTP Tunnel - %s", {options.GetHTTPUrl()});
  return {};
}

std::string TBaseUtilityConsts::GetTemplateDescription(const std::string& file_name) const {
  // The explicit std::string is needed because two character pointers cannot be added. Each of the
  // four calls reads the file anew, and the doubled line break leaves a blank line between source
  // and target.
  return "Source connection: " + std::string(kCrLf) +
         GetConnectionDescription(file_name, kSourceSection) +
         GetTunnelDescription(file_name, kSourceSection) + kCrLf + kCrLf +
         "Target connection: " + kCrLf + GetConnectionDescription(file_name, kTargetSection) +
         GetTunnelDescription(file_name, kTargetSection);
}

// ---------------------------------------------------------------------------------------------
// Product rows

std::string TBaseDelvoraConsts::GetFullTitle() const {
  return "ORV Delvora 2007 for " + DBMSName();
}

std::string TBaseDelvoraConsts::GetHomePage() const {
  return kDelvoraSite;
}

std::string TBaseDelvoraConsts::GetDocumentationPage() const {
  return std::string(kDelvoraSite) + "docs/";
}

std::string TBaseDelvoraConsts::GetFAQPage() const {
  return std::string(kDelvoraSite) + "faq/";
}

std::string TBaseDelvoraConsts::GetCredits() const {
  return "SSH tunnels: libssh. Database access: the MariaDB client library.";
}

std::string TMyBrenlowConsts::GetFullTitle() const {
  return "ORV Brenlow for " + DBMSName();
}

std::string TMyBrenlowConsts::GetHomePage() const {
  return "https://www.orv-software.example/brenlow/";
}

// The row number is the only thing that tells these products apart: row 3 of the MySQL family is
// "ORV Tool 3 for MySQL", with the registry name "MySQL Tool 3".
std::string TOrvLineToolConsts::GetFullTitle() const {
  return "ORV Tool " + std::to_string(row_) + " for " + DBMSName();
}

std::string TOrvLineToolConsts::GetCodeName() const {
  return "MyOrvTool" + std::to_string(row_);
}

std::string TOrvLineToolConsts::GetShortName() const {
  return "Tool " + std::to_string(row_);
}

std::string TOrvLineToolConsts::GetRegistryName() const {
  return DBMSName() + " Tool " + std::to_string(row_);
}

// ---------------------------------------------------------------------------------------------
// TBaseOrvAppConsts

TBaseOrvAppConsts::~TBaseOrvAppConsts() = default;

// Runs inside call_once, so a CreateRow override must not call Row on the same object: it would
// wait for itself. If CreateRow throws, the flag stays unset and the next Row call builds the rows
// again, replacing those already made.
void TBaseOrvAppConsts::CreateRows() const {
  // Row is const but SetOwner takes a non-const pointer, hence the cast.
  auto* self = const_cast<TBaseOrvAppConsts*>(this);
  for (const int index : kRowCreationOrder) {
    rows_[static_cast<std::size_t>(index)] = CreateRow(index);
    // A family may return no row for an index; the slot then stays null and has no owner to set.
    if (TToolConsts* row = rows_[static_cast<std::size_t>(index)].get()) row->SetOwner(self);
  }
}

TToolConsts* TBaseOrvAppConsts::Row(int index) const {
  // Tested before call_once, so a bad index neither builds the rows nor reaches the array.
  if (index < 0 || index >= kRowCount) return nullptr;
  std::call_once(rows_made_, [this] { CreateRows(); });
  return rows_[static_cast<std::size_t>(index)].get();
}

// The three shared keys are built alike from the administration tool's row; for MySQL this one is
// "\Software\ORV\Brenlow\MRU".
std::string TBaseOrvAppConsts::GetMRUKey() const {
  const TToolConsts* tool = Row(kAdminToolRow);
  return tool ? tool->GetRegistryKey() + "\\MRU" : std::string();
}

std::string TBaseOrvAppConsts::GetRepositoryKey() const {
  const TToolConsts* tool = Row(kAdminToolRow);
  return tool ? tool->GetRegistryKey() + "\\Repository" : std::string();
}

std::string TBaseOrvAppConsts::GetSSHKey() const {
  const TToolConsts* tool = Row(kAdminToolRow);
  return tool ? tool->GetRegistryKey() + "\\SSH" : std::string();
}

void TBaseOrvAppConsts::LoadRepository(std::unique_ptr<TMetaRepository>& repository) {
  // The assignment destroys the repository the caller held before, so pointers into it end here.
  // Root key and path must be set before the load, which reads from them.
  repository = CreateRepository();
  repository->SetRootKey(HKEY_CURRENT_USER);
  repository->SetPath(GetRepositoryKey());
  repository->LoadWithFlag();
}

void TBaseOrvAppConsts::FreeAndNilRepository(std::unique_ptr<TMetaRepository>& repository) {
  repository.reset();
}

void TBaseOrvAppConsts::FilterRepositoryProperty(TPersistent& object, const std::string& name,
                                                 bool& accept) const {
  // The qualification is required: inside the class the plain name finds this member, which would
  // call itself without end.
  dv::FilterRepositoryProperty(object, name, accept);
}

void TBaseOrvAppConsts::ScrambleRepositoryPassword(TPersistent& object, const std::string& name,
                                                   std::string& value) const {
  dv::ScrambleRepositoryPassword(object, name, value);
}

// ---------------------------------------------------------------------------------------------
// TMyOrvAppConsts

std::unique_ptr<TToolConsts> TMyOrvAppConsts::CreateRow(int index) const {
  switch (index) {
    case kProductRow:
      return std::make_unique<TMyDelvoraConsts>();
    case kAdminToolRow:
      return std::make_unique<TMyBrenlowConsts>();
    default:
      // Row passes only valid indexes, but CreateRow is public and can be called with others.
      if (index < 0 || index >= kRowCount) return nullptr;
      return std::make_unique<TOrvLineToolConsts>(index);
  }
}

std::unique_ptr<TMetaRepository> TMyOrvAppConsts::CreateRepository() {
  auto repository = std::make_unique<TMyRepository>(nullptr);
  // The handlers capture this object, so it must outlive the repository's loads and saves. The
  // same scrambling function serves both directions, so a password survives a round trip only if
  // applying the function twice restores the text.
  repository->SetOnLoadString([this](TPersistent& o, const std::string& n, std::string& v) {
    ScrambleRepositoryPassword(o, n, v);
  });
  repository->SetOnSaveString([this](TPersistent& o, const std::string& n, std::string& v) {
    ScrambleRepositoryPassword(o, n, v);
  });
  repository->SetOnLoadProperty([this](TPersistent& o, const std::string& n, bool& accept) {
    FilterRepositoryProperty(o, n, accept);
  });
  repository->SetOnSaveProperty([this](TPersistent& o, const std::string& n, bool& accept) {
    FilterRepositoryProperty(o, n, accept);
  });
  return repository;
}

std::string TMyOrvAppConsts::FindBestAlias(const TMetaRepository& repository,
                                           const std::string& host, const std::string& port) const {
  const TMetaDatabases& databases = repository.Databases();
  // Starts below the lowest possible score, so that a matching registration with score 0 is still
  // chosen.
  int best_score = -1;
  const TMetaDatabase* best = nullptr;
  for (int i = 0; i < databases.GetCount(); ++i) {
    const TMetaDatabase* database = databases.GetItems(i);
    // Ports are compared as text: "3306" does not match an empty port, even though 3306 is the
    // family's default.
    if (!SameText(database->GetHost(), host) || !SameText(database->GetPort(), port)) continue;
    int score = 0;
    if (const auto* registration = dynamic_cast<const TManagerDatabase*>(database)) {
      if (registration->DBConnectionType == dbctSSH)
        score = 200;
      else if (registration->DBConnectionType == dbctHTTP)
        score = 100;
    }
    // This assigns rather than adds, and must stay between the tunnel score and the password
    // bonus. An SSH registration with a password scores 200 + 40 = 240; with login "root" it
    // scores 50 + 40 = 90, less than an HTTP one without a password at 100.
    if (database->GetLogin() == "root") score = 50;  // the tunnel bonus is dropped
    if (!database->GetPassword().empty()) score += 40;
    // Strictly greater, so the earlier registration keeps its place on a tie.
    if (score > best_score) {
      best_score = score;
      best = database;
    }
  }
  return best ? best->Alias() : std::string();
}

// ---------------------------------------------------------------------------------------------
// TBaseDVConsts

TBaseUtilityConsts* TBaseDVConsts::GetUtilityConsts() const {
  // The cast also gives nullptr when the row is missing or is not a template-saving product, so
  // callers have one case to test.
  if (!AppConsts) return nullptr;
  return dynamic_cast<TBaseUtilityConsts*>(AppConsts->Row(TBaseOrvAppConsts::kProductRow));
}

namespace {

// Holds the one null test for the getters below: f runs only with a real row, and its result must
// convert to std::string.
template <class F>
std::string FromProductRow(const TBaseDVConsts& consts, F&& f) {
  const TBaseUtilityConsts* row = consts.GetUtilityConsts();
  return row ? f(*row) : std::string();
}

}  // namespace

std::string TBaseDVConsts::GetProductTitle() const {
  return FromProductRow(*this, [](const TBaseUtilityConsts& r) { return r.GetFullTitle(); });
}

std::string TBaseDVConsts::GetLineKeyFormat() const {
  return FromProductRow(*this, [](const TBaseUtilityConsts& r) { return r.GetLineKeyFormat(); });
}

std::string TBaseDVConsts::GetCommentSectionName() const {
  return FromProductRow(*this,
                        [](const TBaseUtilityConsts& r) { return r.GetCommentSectionName(); });
}

std::string TBaseDVConsts::GetProductKeyName() const {
  return FromProductRow(*this, [](const TBaseUtilityConsts& r) { return r.GetProductKeyName(); });
}

std::string TBaseDVConsts::GetVersionKeyName() const {
  return FromProductRow(*this, [](const TBaseUtilityConsts& r) { return r.GetVersionKeyName(); });
}

std::string TBaseDVConsts::GetGeneralSection() const {
  return FromProductRow(*this,
                        [](const TBaseUtilityConsts& r) { return r.GetGeneralSectionName(); });
}

std::string TBaseDVConsts::GetHelpFileName() const {
  return FromProductRow(*this, [](const TBaseUtilityConsts& r) { return r.GetHelpFileName(); });
}

std::string TBaseDVConsts::GetRegistryKey() const {
  return FromProductRow(*this, [](const TBaseUtilityConsts& r) { return r.GetRegistryKey(); });
}

std::string TBaseDVConsts::GetPreferencesKey() const {
  return GetRegistryKey() + "\\Preferences";
}

std::string TBaseDVConsts::GetSourceDBKey() const {
  return GetPreferencesKey() + "\\SourceDB";
}

std::string TBaseDVConsts::GetTargetDBKey() const {
  return GetPreferencesKey() + "\\TargetDB";
}

// Asks the application constants directly, so the name is available even if the family has no
// product row.
std::string TBaseDVConsts::GetDBMSName() const {
  return AppConsts ? AppConsts->GetDBMSName() : std::string();
}

TMyDVConsts::TMyDVConsts() : TBaseDVConsts(&MyOrvAppConsts()) {}

// A separate object owned by the caller, with its own rows; the facade's AppConsts is left as it
// is.
std::unique_ptr<TBaseOrvAppConsts> TMyDVConsts::CreateAppConsts() const {
  return std::make_unique<TMyOrvAppConsts>();
}

TMyOrvAppConsts& MyOrvAppConsts() {
  // A local static is made on the first call, and the language makes that safe when several
  // threads arrive at once.
  static TMyOrvAppConsts instance;
  return instance;
}

TBaseDVConsts& DVConsts() {
  // Made after the application constants it refers to, so it is freed before them.
  static TMyDVConsts instance(&MyOrvAppConsts());
  return instance;
}

}  // namespace dv
