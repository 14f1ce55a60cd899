// Which product this is and where its data lives, in three layers:
//   - a product row (TToolConsts and descendants): the constants of one product of the maker's
//     line: titles, names, help file, registry key, and for products that save their jobs as
//     templates the template file's sections and keys;
//   - the application constants of a database family (TBaseOrvAppConsts, for MySQL
//     TMyOrvAppConsts): one row per product of the line, the default port, the tunnel kinds
//     offered and the repository of registered databases shared with the administration tool;
//   - the product facade (TBaseDVConsts, for MySQL TMyDVConsts): the values this product asks
//     for, read from its own row.
//
// Registry layout (below HKEY_CURRENT_USER):
//   \Software\ORV\MySQL Delvora                         this product
//   \Software\ORV\MySQL Delvora\Preferences\SourceDB    source connection settings
//   \Software\ORV\MySQL Delvora\Preferences\TargetDB    target connection settings
//   \Software\ORV\Brenlow\Repository                    registered databases (shared)
//   \Software\ORV\Brenlow\SSH                           the SSH engine's data (shared)
//   \Software\ORV\Brenlow\MRU                           recently-used lists (shared)
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "metadata/model/meta_object_model.h"

namespace dv {

class TBaseOrvAppConsts;
class TMetaRepository;
class TPersistent;

// ---------------------------------------------------------------------------------------------
// Product rows

// The constants of one product of the maker's line.
class TToolConsts : public TUnknownBase {
 public:
  TToolConsts() = default;

  // The application constants that made the row (not owned; set when the row is made).
  TBaseOrvAppConsts* Owner() const { return owner_; }
  void SetOwner(TBaseOrvAppConsts* owner) { owner_ = owner; }

  virtual std::string GetFullTitle() const = 0;
  virtual std::string GetCodeName() const = 0;
  // The product's name without the database family.
  virtual std::string GetShortName() const = 0;
  virtual std::string GetHomePage() const = 0;
  virtual std::string GetSupportEmail() const = 0;
  virtual std::string GetDocumentationPage() const = 0;
  virtual std::string GetFAQPage() const = 0;
  virtual std::string GetDownloadPage() const = 0;
  // The name of the product's key below the maker's key.
  virtual std::string GetRegistryName() const = 0;
  // Not used by this product.
  virtual int GetProductNumber() const { return 0; }
  virtual std::string GetAppearanceKey() const = 0;
  // GetCodeName followed by ".chm".
  virtual std::string GetHelpFileName() const;
  // Not used by this product.
  virtual std::string GetExtraText() const { return {}; }
  // "\Software\ORV\" followed by GetRegistryName.
  virtual std::string GetRegistryKey() const;
  // Not used by this product.
  virtual bool GetProductFlag() const { return true; }
  virtual std::string GetCredits() const { return {}; }

  std::string FullTitle() const { return GetFullTitle(); }

 protected:
  // The database family's name from the owner ("" without one).
  std::string DBMSName() const;

 private:
  TBaseOrvAppConsts* owner_ = nullptr;
};

// The template constants of a product that saves its jobs as templates; the desktop program's
// save-template dialog takes its file filter and extension from here.
class ITemplateConsts {
 public:
  virtual std::string GetTemplateFilter() const = 0;
  virtual std::string GetTemplateExt() const = 0;
  virtual std::string GetPreferencesName() const = 0;
  virtual std::string GetTemplatesName() const = 0;
  virtual bool GetUsesTemplates() const = 0;
  virtual std::string GetCommentSectionName() const = 0;
  virtual std::string GetLineKeyFormat() const = 0;
  virtual std::string GetGeneralSectionName() const = 0;
  virtual std::string GetProductKeyName() const = 0;
  virtual std::string GetVersionKeyName() const = 0;
  virtual std::string GetTemplateProductName() const = 0;
  virtual std::string GetTemplateDescription(const std::string& file_name) const = 0;

 protected:
  ~ITemplateConsts() = default;
};

// The console program's constants.
class IConsoleConsts {
 public:
  virtual std::string GetConsoleName() const = 0;
  virtual std::string GetLogSwitch() const = 0;

 protected:
  ~IConsoleConsts() = default;
};

// A product whose jobs are saved as templates.
class TBaseUtilityConsts : public TToolConsts, public ITemplateConsts, public IConsoleConsts {
 public:
  std::string GetTemplateExt() const override = 0;
  std::string GetPreferencesName() const override = 0;
  std::string GetTemplatesName() const override { return "Templates"; }
  bool GetUsesTemplates() const override = 0;
  std::string GetTemplateProductName() const override = 0;
  // The preview of a template file: the source and target connections with their tunnels.
  std::string GetTemplateDescription(const std::string& file_name) const override;
  // GetCodeName followed by "C".
  std::string GetConsoleName() const override;
  std::string GetLogSwitch() const override { return "-log"; }

  std::string GetLineKeyFormat() const final { return "Line%d"; }
  std::string GetCommentSectionName() const final { return "#Comment#"; }
  std::string GetGeneralSectionName() const final { return "#General#"; }
  std::string GetProductKeyName() const final { return "Product"; }
  std::string GetVersionKeyName() const final { return "Version"; }
  // "<full title> templates (*<ext>)|*<ext>|All files (*.*)|*.*".
  std::string GetTemplateFilter() const final;
  // The connection of a template section, read from the file directly: "Host: ..." and, when
  // present, "Port: ..." and "Database: ..." lines (CR LF between lines). A missing file reads
  // as empty.
  std::string GetConnectionDescription(const std::string& file_name,
                                       const std::string& section) const;
  // CR LF and "SSH Tunnel - host:port" or "HTTP Tunnel - url" for a section tunnelled in a way
  // the product offers; "" otherwise.
  std::string GetTunnelDescription(const std::string& file_name, const std::string& section) const;

 protected:
  bool GetInterface(const std::type_info& iid, void** object) override;
};

// This product's row, independent of the database family.
class TBaseDelvoraConsts : public TBaseUtilityConsts {
 public:
  // "ORV Delvora 2007 for " followed by the database family's name.
  std::string GetFullTitle() const override;
  std::string GetShortName() const override { return "Delvora"; }
  std::string GetHomePage() const override;
  std::string GetSupportEmail() const override { return {}; }
  std::string GetDocumentationPage() const override;
  std::string GetFAQPage() const override;
  std::string GetDownloadPage() const override { return {}; }
  std::string GetAppearanceKey() const override { return {}; }
  std::string GetCredits() const override;
  std::string GetTemplateExt() const override { return ".vkt"; }
  std::string GetPreferencesName() const override { return "Preferences"; }
  bool GetUsesTemplates() const override { return true; }
};

// This product's row for MySQL.
class TMyDelvoraConsts : public TBaseDelvoraConsts {
 public:
  std::string GetCodeName() const override { return "MyDelvora"; }
  std::string GetRegistryName() const override { return "MySQL Delvora"; }
  std::string GetHelpFileName() const override { return "MyDelvoh.chm"; }
  // Written into every template's "Product" key and compared when a template is loaded.
  std::string GetTemplateProductName() const override { return "MyDelvora"; }
};

// The maker's database administration tool, whose registry key roots the data the two
// products share.
class TMyBrenlowConsts : public TToolConsts {
 public:
  std::string GetFullTitle() const override;
  std::string GetCodeName() const override { return "MyBrenlow"; }
  std::string GetShortName() const override { return "Brenlow"; }
  std::string GetHomePage() const override;
  std::string GetSupportEmail() const override { return {}; }
  std::string GetDocumentationPage() const override { return {}; }
  std::string GetFAQPage() const override { return {}; }
  std::string GetDownloadPage() const override { return {}; }
  std::string GetRegistryName() const override { return "Brenlow"; }
  std::string GetAppearanceKey() const override { return {}; }
};

// A further product of the maker's line, which this product does not use: its names only.
class TOrvLineToolConsts : public TToolConsts {
 public:
  explicit TOrvLineToolConsts(int row) : row_(row) {}
  std::string GetFullTitle() const override;
  std::string GetCodeName() const override;
  std::string GetShortName() const override;
  std::string GetHomePage() const override { return {}; }
  std::string GetSupportEmail() const override { return {}; }
  std::string GetDocumentationPage() const override { return {}; }
  std::string GetFAQPage() const override { return {}; }
  std::string GetDownloadPage() const override { return {}; }
  std::string GetRegistryName() const override;
  std::string GetAppearanceKey() const override { return {}; }

 private:
  int row_;
};

// ---------------------------------------------------------------------------------------------
// Application constants of a database family

class TBaseOrvAppConsts : public TObject {
 public:
  static constexpr int kRowCount = 11;
  static constexpr int kProductRow = 0;    // this product
  static constexpr int kAdminToolRow = 7;  // the administration tool

  TBaseOrvAppConsts() = default;
  ~TBaseOrvAppConsts() override;
  TBaseOrvAppConsts(const TBaseOrvAppConsts&) = delete;
  TBaseOrvAppConsts& operator=(const TBaseOrvAppConsts&) = delete;

  // The row of that index (owned); nullptr for a row the family does not have or an index
  // out of range. The rows are made on first use, in the order 0, 1, 3, 4, 5, 6, 7, 8, 2, 9,
  // 10, each owned by this object.
  TToolConsts* Row(int index) const;

  // The row factory: a new row of that index, or nullptr.
  virtual std::unique_ptr<TToolConsts> CreateRow(int index) const = 0;
  virtual std::string GetDefaultPort() const { return {}; }
  // Not used by this product.
  virtual std::string GetExtraText() const { return {}; }
  // A new repository of registered databases with the handlers below installed; the caller
  // owns it.
  virtual std::unique_ptr<TMetaRepository> CreateRepository() = 0;
  // The alias of the registration that best matches a server; "" when none matches.
  virtual std::string FindBestAlias(const TMetaRepository& repository, const std::string& host,
                                    const std::string& port) const = 0;
  virtual std::string GetDBMSName() const = 0;
  virtual bool GetSSHTunnelAllowed() const = 0;
  virtual bool GetHTTPTunnelAllowed() const = 0;
  // Not used by this product.
  virtual int GetExtraNumber() const { return 0; }

  // The administration tool's key followed by "\MRU", "\Repository", "\SSH"; "" without that
  // row.
  std::string GetMRUKey() const;
  std::string GetRepositoryKey() const;
  std::string GetSSHKey() const;

  // Repository <- CreateRepository, pointed at GetRepositoryKey below HKEY_CURRENT_USER and
  // loaded (a failed load shows only in its LastError).
  void LoadRepository(std::unique_ptr<TMetaRepository>& repository);
  static void FreeAndNilRepository(std::unique_ptr<TMetaRepository>& repository);

  // The repository's storage handlers (see meta_repository.h): skips a component's Name, Tag,
  // Keywords and Functions; masks "Password" and "SSHPassword" of a registration in a list
  // marked Encrypted (for load and save alike).
  void FilterRepositoryProperty(TPersistent& object, const std::string& name, bool& accept) const;
  void ScrambleRepositoryPassword(TPersistent& object, const std::string& name,
                                  std::string& value) const;

 private:
  void CreateRows() const;

  mutable std::once_flag rows_made_;
  mutable std::array<std::unique_ptr<TToolConsts>, kRowCount> rows_;
};

class TMyOrvAppConsts : public TBaseOrvAppConsts {
 public:
  std::unique_ptr<TToolConsts> CreateRow(int index) const override;
  std::string GetDefaultPort() const override { return "3306"; }
  std::string GetDBMSName() const override { return "MySQL"; }
  bool GetSSHTunnelAllowed() const override { return true; }
  bool GetHTTPTunnelAllowed() const override { return true; }
  // A TMyRepository without owner.
  std::unique_ptr<TMetaRepository> CreateRepository() override;
  // Among the registrations whose Host and Port equal the given ones (any letter case): the
  // highest score wins, the earlier one on a tie. Score: 200 through an SSH tunnel, 100 through
  // the HTTP tunnel, else 0; login "root" sets it to 50; a password adds 40.
  std::string FindBestAlias(const TMetaRepository& repository, const std::string& host,
                            const std::string& port) const override;
};

// ---------------------------------------------------------------------------------------------
// Product facade

class TBaseDVConsts : public TObject {
 public:
  // AppConsts: the application constants (not owned).
  explicit TBaseDVConsts(TBaseOrvAppConsts* app_consts) : AppConsts(app_consts) {}

  TBaseOrvAppConsts* AppConsts;

  // A new application constants object of the product's family.
  virtual std::unique_ptr<TBaseOrvAppConsts> CreateAppConsts() const = 0;
  // Not used by this product.
  virtual std::string GetExtraText1() const { return {}; }
  virtual std::string GetExtraText2() const { return {}; }

  // The product's row; nullptr without application constants.
  TBaseUtilityConsts* GetUtilityConsts() const;
  // Window captions and log headers.
  std::string GetProductTitle() const;
  std::string GetLineKeyFormat() const;
  std::string GetCommentSectionName() const;
  std::string GetProductKeyName() const;
  std::string GetVersionKeyName() const;
  std::string GetGeneralSection() const;
  std::string GetHelpFileName() const;
  std::string GetRegistryKey() const;
  // GetRegistryKey followed by "\Preferences"; then "\SourceDB" / "\TargetDB".
  std::string GetPreferencesKey() const;
  std::string GetSourceDBKey() const;
  std::string GetTargetDBKey() const;
  std::string GetDBMSName() const;
};

class TMyDVConsts : public TBaseDVConsts {
 public:
  // Uses the process's MySQL application constants.
  TMyDVConsts();
  explicit TMyDVConsts(TBaseOrvAppConsts* app_consts) : TBaseDVConsts(app_consts) {}
  std::unique_ptr<TBaseOrvAppConsts> CreateAppConsts() const override;
};

// The process's instances: the application constants are made before the facade, which refers
// to them; both live until the end of the program.
TMyOrvAppConsts& MyOrvAppConsts();
TBaseDVConsts& DVConsts();

}  // namespace dv
