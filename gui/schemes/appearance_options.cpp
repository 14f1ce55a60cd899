// Visual schemes: the settings groups, the scheme list with its built-in entries, and the
// registry storage.
#include "gui/schemes/appearance_options.h"

#include <optional>
#include <set>

#include "gui/schemes/scheme_applier.h"
#include "metadata/product/product_constants.h"
#include "platform/reg_store.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Gives each class its one description object: the static local exists once per pair of template
// arguments. C is used for nothing else, but without it two classes with the same Base would share
// one object and with it the name passed first. Asking Base for its own description here also
// builds the parent's before the child's.
template <class C, class Base>
const TClassInfo& NamedClassInfo(const char* name) {
  static const TClassInfo info{name, &Base::StaticClassInfo(), {}};
  return info;
}

// ---- Reading stored values --------------------------------------------------------------------

// Reads the values of the open key; a value that is missing, of another type than a DWORD or
// out of range gives nothing, so that the setting keeps its default.
class TStoredValues {
 public:
  // Keeps only a reference, so a read goes to whichever key the registry object has open at that
  // moment. LoadScheme relies on this and uses one reader for all six groups.
  explicit TStoredValues(TRegistry& registry) : registry_(registry) {}

  // The type is checked before the read, and a registry exception ends as an empty result, so one
  // bad value does not stop the loading of the others.
  std::optional<std::int32_t> Integer(std::string_view name) {
    try {
      if (!registry_.ValueExists(name)) return std::nullopt;
      if (registry_.GetDataType(name) != TRegDataType::rdInteger) return std::nullopt;
      return registry_.ReadInteger(name);
    } catch (const ERegistryException&) {
      return std::nullopt;
    }
  }
  void Bool(std::string_view name, bool& setting) {
    if (auto value = Integer(name)) setting = *value != 0;
  }
  // The range is checked before the cast, so the setting never gets a number without an
  // enumerator. With kMaxLookAndFeelKind, which is 3, a stored 3 is taken, while 4 or -1 leaves
  // the setting as it was.
  template <class E>
  void Enum(std::string_view name, int max_value, E& setting) {
    if (auto value = Integer(name); value && *value >= 0 && *value <= max_value)
      setting = static_cast<E>(*value);
  }
  // Each call decides about one edge only and leaves the rest of the set alone. A missing value
  // keeps that edge as the scheme had it, which is present in a new scheme.
  void Edge(std::string_view name, TcxBorder edge, TcxBorders& edges) {
    if (auto value = Integer(name)) {
      if (*value != 0)
        edges.Include(edge);
      else
        edges.Exclude(edge);
    }
  }

 private:
  TRegistry& registry_;
};

// Opens an existing group subkey; false when it is missing.
bool OpenGroup(TRegistry& registry, const std::string& path) {
  return registry.OpenKey(path, false);
}

// Reads the part that edit controls and check boxes have in common. The value names must stay
// equal to those in SaveCtrlValues, as a name found on one side only would silently give the
// default.
void LoadCtrlValues(TStoredValues& values, TAppearanceCtrlOptions& group) {
  values.Bool("native", group.NativeStyle);
  values.Bool("shadow", group.Shadow);
  values.Bool("TransparentBorder", group.TransparentBorder);
  values.Bool("HotTrack", group.HotTrack);
  values.Enum("border", kMaxEditBorderStyle, group.BorderStyle);
}

void SaveCtrlValues(TRegistry& registry, const TAppearanceCtrlOptions& group) {
  registry.WriteBool("native", group.NativeStyle);
  registry.WriteBool("shadow", group.Shadow);
  registry.WriteBool("TransparentBorder", group.TransparentBorder);
  registry.WriteBool("HotTrack", group.HotTrack);
  registry.WriteInteger("border", group.BorderStyle);
}

// Fills a scheme that already holds its defaults, since a missing group or value leaves its fields
// untouched. Each group is read only when its key could be opened; otherwise the reader would
// still be looking at the key opened before and take values from the wrong group.
void LoadScheme(TRegistry& registry, const std::string& path, TAppearanceScheme& scheme) {
  TStoredValues values(registry);
  if (OpenGroup(registry, path + "\\TreeList")) {
    auto& g = scheme.TreeListOptions;
    values.Enum("kind", kMaxLookAndFeelKind, g.Kind);
    values.Bool("native", g.NativeStyle);
    values.Bool("HideSelection", g.HideSelection);
    values.Bool("HideFocus", g.HideFocus);
  }
  if (OpenGroup(registry, path + "\\EditCtrl")) {
    auto& g = scheme.EditCtrlOptions;
    LoadCtrlValues(values, g);
    values.Enum("ButtonStyle", kMaxEditButtonStyle, g.ButtonStyle);
    values.Enum("ButtonTransp", kMaxEditButtonTransparency, g.ButtonTransparency);
    values.Enum("PopupBorder", kMaxEditPopupBorderStyle, g.PopupBorderStyle);
    // The edges are stored as four separate values, not as one bit mask, so the order of the
    // TcxBorder enumerators does not matter to the store.
    values.Edge("left", bLeft, g.Edges);
    values.Edge("right", bRight, g.Edges);
    values.Edge("top", bTop, g.Edges);
    values.Edge("bottom", bBottom, g.Edges);
  }
  if (OpenGroup(registry, path + "\\CheckBox")) LoadCtrlValues(values, scheme.CheckBoxOptions);
  if (OpenGroup(registry, path + "\\TabCtrl")) {
    auto& g = scheme.TabCtrlOptions;
    values.Bool("native", g.NativeStyle);
    values.Enum("kind", kMaxLookAndFeelKind, g.Kind);
    values.Bool("HotTrack", g.HotTrack);
    values.Bool("MultiLine", g.Multiline);
  }
  if (OpenGroup(registry, path + "\\Button")) {
    auto& g = scheme.ButtonOptions;
    values.Bool("native", g.NativeStyle);
    values.Enum("kind", kMaxLookAndFeelKind, g.Kind);
  }
  if (OpenGroup(registry, path + "\\GroupBox")) {
    auto& g = scheme.GroupBoxOptions;
    values.Enum("kind", kMaxLookAndFeelKind, g.Kind);
    values.Bool("native", g.NativeStyle);
    values.Enum("border", kMaxEditBorderStyle, g.BorderStyle);
    values.Bool("shadow", g.Shadow);
  }
}

// Deletes the group's subkey when it exists, creates it anew and opens it.
void OpenNewGroup(TRegistry& registry, const std::string& path) {
  // Removing the old key first keeps values that are no longer written from staying behind.
  if (registry.KeyExists(path)) registry.DeleteKey(path);
  // Stopping here matters because the writes that follow name no key: they would go to whatever
  // key was open before.
  if (!registry.OpenKey(path, true))
    throw ERegistryException("Failed to create key '" + path + "'");
}

// Writes the six groups, each opened directly before its values because every write goes to the
// key open at that time. Names and groups mirror LoadScheme, and a change on one side needs the
// same change on the other.
void SaveScheme(TRegistry& registry, const std::string& path, const TAppearanceScheme& scheme) {
  {
    OpenNewGroup(registry, path + "\\TreeList");
    const auto& g = scheme.TreeListOptions;
    registry.WriteInteger("kind", g.Kind);
    registry.WriteBool("native", g.NativeStyle);
    registry.WriteBool("HideSelection", g.HideSelection);
    registry.WriteBool("HideFocus", g.HideFocus);
  }
  {
    OpenNewGroup(registry, path + "\\EditCtrl");
    const auto& g = scheme.EditCtrlOptions;
    SaveCtrlValues(registry, g);
    registry.WriteInteger("ButtonStyle", g.ButtonStyle);
    registry.WriteInteger("ButtonTransp", g.ButtonTransparency);
    registry.WriteInteger("PopupBorder", g.PopupBorderStyle);
    // An absent edge is written as 0 and not left out, because loading treats a missing value as
    // the default, and by default all four edges are present.
    registry.WriteBool("left", g.Edges.Contains(bLeft));
    registry.WriteBool("right", g.Edges.Contains(bRight));
    registry.WriteBool("top", g.Edges.Contains(bTop));
    registry.WriteBool("bottom", g.Edges.Contains(bBottom));
  }
  OpenNewGroup(registry, path + "\\CheckBox");
  SaveCtrlValues(registry, scheme.CheckBoxOptions);
  {
    OpenNewGroup(registry, path + "\\TabCtrl");
    const auto& g = scheme.TabCtrlOptions;
    registry.WriteBool("native", g.NativeStyle);
    registry.WriteInteger("kind", g.Kind);
    registry.WriteBool("HotTrack", g.HotTrack);
    registry.WriteBool("MultiLine", g.Multiline);
  }
  {
    OpenNewGroup(registry, path + "\\Button");
    const auto& g = scheme.ButtonOptions;
    registry.WriteBool("native", g.NativeStyle);
    registry.WriteInteger("kind", g.Kind);
  }
  {
    OpenNewGroup(registry, path + "\\GroupBox");
    const auto& g = scheme.GroupBoxOptions;
    registry.WriteInteger("kind", g.Kind);
    registry.WriteBool("native", g.NativeStyle);
    registry.WriteInteger("border", g.BorderStyle);
    registry.WriteBool("shadow", g.Shadow);
  }
}

// Makes the path start at the root, so that opening it does not depend on the key open before.
// "A\B" becomes "\A\B", "\A" stays as it is, and an empty key becomes "\".
std::string RootedKey(const std::string& key) {
  return !key.empty() && key.front() == '\\' ? key : "\\" + key;
}

// Splits at CR, LF or CR LF. Empty lines in the middle are kept: "A", LF, LF, "B" gives "A", an
// empty string and "B". LoadFromRegistry drops such empty names later.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      // A string that was moved from has an unspecified content, so it is cleared before the next
      // line is collected.
      line.clear();
      // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add
      // an empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Only a last line without a break is still pending here, so a text that ends with a break gives
  // no extra empty line.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// ---- Built-in schemes -------------------------------------------------------------------------

struct TBuiltInScheme {
  // The table below fills these fields by position. Many neighbours are plain bools or share an
  // enumeration, so two exchanged values or fields can compile without a message and change the
  // look of a scheme.
  const char* name;
  TcxLookAndFeelKind tab_kind;
  bool tab_native;
  TcxLookAndFeelKind tree_kind;
  bool tree_native;
  TcxEditBorderStyle check_border;
  bool check_hot_track;
  bool check_native;
  TcxEditBorderStyle edit_border;
  bool edit_hot_track;
  bool edit_native;
  TcxEditButtonStyle edit_button_style;
  TcxEditPopupBorderStyle edit_popup_border;
  TcxLookAndFeelKind button_kind;
  bool button_native;
  TcxLookAndFeelKind group_kind;
  bool group_native;
  TcxEditBorderStyle group_border;
};

// The row order is the list order after Reset, so the first row is the default scheme. A surplus
// row does not compile, but a missing one would leave a zeroed entry whose null name FillBuiltIn
// would assign to a string; change kBuiltInSchemeCount together with the rows. "Win XP" differs
// from "Classic" only in its name and its native flags.
constexpr TBuiltInScheme kBuiltInSchemes[kBuiltInSchemeCount] = {
    {"Office11", lfUltraFlat, true, lfUltraFlat, true, ebsUltraFlat, true, true, ebsUltraFlat, true,
     true, btsUltraFlat, epbsFlat, lfUltraFlat, true, lfUltraFlat, true, ebsUltraFlat},
    {"Office XP", lfUltraFlat, false, lfFlat, false, ebsFlat, false, false, ebsFlat, false, false,
     btsFlat, epbsSingle, lfFlat, false, lfFlat, false, ebsFlat},
    {"Office 2k", lfStandard, false, lfStandard, false, ebs3D, false, false, ebs3D, false, false,
     bts3D, epbsFrame3D, lfStandard, false, lfStandard, false, ebs3D},
    {"Win XP", lfStandard, true, lfStandard, true, ebs3D, false, true, ebs3D, false, true, bts3D,
     epbsFrame3D, lfStandard, true, lfStandard, true, ebs3D},
    {"Classic", lfStandard, false, lfStandard, false, ebs3D, false, false, ebs3D, false, false,
     bts3D, epbsFrame3D, lfStandard, false, lfStandard, false, ebs3D},
};

// Sets the name and every setting except BorderColor, which keeps the value from the scheme's
// constructor. Settings that are the same in all built-in schemes are constants here and not
// columns of the table.
void FillBuiltIn(const TBuiltInScheme& b, TAppearanceScheme& s) {
  s.SchemeName = b.name;
  s.TabCtrlOptions.Kind = b.tab_kind;
  s.TabCtrlOptions.NativeStyle = b.tab_native;
  s.TabCtrlOptions.HotTrack = false;
  s.TabCtrlOptions.Multiline = false;
  s.TreeListOptions.Kind = b.tree_kind;
  s.TreeListOptions.NativeStyle = b.tree_native;
  s.TreeListOptions.HideSelection = false;
  s.TreeListOptions.HideFocus = true;
  s.CheckBoxOptions.BorderStyle = b.check_border;
  s.CheckBoxOptions.HotTrack = b.check_hot_track;
  s.CheckBoxOptions.NativeStyle = b.check_native;
  s.CheckBoxOptions.Shadow = false;
  // Differs from the group default, which is true, so this line and the one for the edit controls
  // are needed.
  s.CheckBoxOptions.TransparentBorder = false;
  auto& e = s.EditCtrlOptions;
  e.BorderStyle = b.edit_border;
  e.HotTrack = b.edit_hot_track;
  e.NativeStyle = b.edit_native;
  e.ButtonStyle = b.edit_button_style;
  e.PopupBorderStyle = b.edit_popup_border;
  e.Shadow = false;
  e.TransparentBorder = false;
  e.Edges = kAllBorders;
  e.ButtonTransparency = ebtNone;
  s.ButtonOptions.Kind = b.button_kind;
  s.ButtonOptions.NativeStyle = b.button_native;
  s.GroupBoxOptions.Kind = b.group_kind;
  s.GroupBoxOptions.NativeStyle = b.group_native;
  s.GroupBoxOptions.BorderStyle = b.group_border;
  s.GroupBoxOptions.Shadow = false;
}

}  // namespace

// ---- Settings groups --------------------------------------------------------------------------

void TAppearanceCtrlOptions::Reset() {
  // These values repeat the member initialisers in the class. Both places have to change together,
  // or a newly built group and a reset one would differ.
  BorderColor = kclWindowFrame;
  BorderStyle = ebsUltraFlat;
  HotTrack = true;
  NativeStyle = false;
  Shadow = false;
  TransparentBorder = true;
}

// Accepts any source derived from TAppearanceCtrlOptions, so a check box group can take the shared
// settings of an edit group and the other way round.
void TAppearanceCtrlOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TAppearanceCtrlOptions*>(&source);
  // A source of another kind is left to the base class, and no field is changed here.
  if (!other) return TSettingsGroup::Assign(source);
  BorderColor = other->BorderColor;
  BorderStyle = other->BorderStyle;
  HotTrack = other->HotTrack;
  NativeStyle = other->NativeStyle;
  Shadow = other->Shadow;
  TransparentBorder = other->TransparentBorder;
}

const TClassInfo& TAppearanceCtrlOptions::StaticClassInfo() {
  return NamedClassInfo<TAppearanceCtrlOptions, TSettingsGroup>("TAppearanceCtrlOptions");
}

// The class adds no settings, but its own description keeps it apart from the shared base class.
const TClassInfo& TAppearanceCheckBoxOptions::StaticClassInfo() {
  return NamedClassInfo<TAppearanceCheckBoxOptions, TAppearanceCtrlOptions>(
      "TAppearanceCheckBoxOptions");
}

void TAppearanceEditCtrlOptions::Reset() {
  // The base part must be reset explicitly, as this override replaces it in a virtual call.
  TAppearanceCtrlOptions::Reset();
  ButtonStyle = btsUltraFlat;
  ButtonTransparency = ebtNone;
  Edges = kAllBorders;
  PopupBorderStyle = epbsFlat;
}

// Copies in two steps: the base class takes the shared settings, then the edit-only ones follow if
// the source has them. From a check box group only the shared part arrives, and buttons, edges and
// popup border keep their values.
void TAppearanceEditCtrlOptions::Assign(const TPersistent& source) {
  TAppearanceCtrlOptions::Assign(source);
  if (const auto* other = dynamic_cast<const TAppearanceEditCtrlOptions*>(&source)) {
    ButtonStyle = other->ButtonStyle;
    ButtonTransparency = other->ButtonTransparency;
    Edges = other->Edges;
    PopupBorderStyle = other->PopupBorderStyle;
  }
}

const TClassInfo& TAppearanceEditCtrlOptions::StaticClassInfo() {
  return NamedClassInfo<TAppearanceEditCtrlOptions, TAppearanceCtrlOptions>(
      "TAppearanceEditCtrlOptions");
}

void TAppearanceTabCtrlOptions::Reset() {
  Kind = lfUltraFlat;
  Multiline = false;
  // Hot tracking starts switched off for tabs, unlike for check boxes and edit controls.
  HotTrack = false;
  NativeStyle = false;
}

void TAppearanceTabCtrlOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TAppearanceTabCtrlOptions*>(&source);
  if (!other) return TSettingsGroup::Assign(source);
  Kind = other->Kind;
  Multiline = other->Multiline;
  HotTrack = other->HotTrack;
  NativeStyle = other->NativeStyle;
}

const TClassInfo& TAppearanceTabCtrlOptions::StaticClassInfo() {
  return NamedClassInfo<TAppearanceTabCtrlOptions, TSettingsGroup>("TAppearanceTabCtrlOptions");
}

void TAppearanceTreeListOptions::Reset() {
  Kind = lfUltraFlat;
  NativeStyle = false;
  HideSelection = false;
  // The only flag of this group that starts switched on.
  HideFocus = true;
}

void TAppearanceTreeListOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TAppearanceTreeListOptions*>(&source);
  if (!other) return TSettingsGroup::Assign(source);
  Kind = other->Kind;
  NativeStyle = other->NativeStyle;
  HideSelection = other->HideSelection;
  HideFocus = other->HideFocus;
}

const TClassInfo& TAppearanceTreeListOptions::StaticClassInfo() {
  return NamedClassInfo<TAppearanceTreeListOptions, TSettingsGroup>("TAppearanceTreeListOptions");
}

void TAppearanceButtonOptions::Reset() {
  Kind = lfUltraFlat;
  NativeStyle = false;
}

// Copies between button groups only. Other groups also have Kind and NativeStyle, but they are no
// relatives of this class, so the cast gives null for them and the base class gets the call.
void TAppearanceButtonOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TAppearanceButtonOptions*>(&source);
  if (!other) return TSettingsGroup::Assign(source);
  Kind = other->Kind;
  NativeStyle = other->NativeStyle;
}

const TClassInfo& TAppearanceButtonOptions::StaticClassInfo() {
  return NamedClassInfo<TAppearanceButtonOptions, TSettingsGroup>("TAppearanceButtonOptions");
}

void TAppearanceGroupBoxOptions::Reset() {
  Kind = lfUltraFlat;
  NativeStyle = false;
  Shadow = false;
  // The group box shares the border enumeration with the edit controls, which is why loading
  // checks it against kMaxEditBorderStyle.
  BorderStyle = ebsUltraFlat;
}

void TAppearanceGroupBoxOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TAppearanceGroupBoxOptions*>(&source);
  if (!other) return TSettingsGroup::Assign(source);
  Kind = other->Kind;
  NativeStyle = other->NativeStyle;
  Shadow = other->Shadow;
  BorderStyle = other->BorderStyle;
}

const TClassInfo& TAppearanceGroupBoxOptions::StaticClassInfo() {
  return NamedClassInfo<TAppearanceGroupBoxOptions, TSettingsGroup>("TAppearanceGroupBoxOptions");
}

// ---- Schemes ----------------------------------------------------------------------------------

TAppearanceScheme::TAppearanceScheme() {
  // Every new scheme starts from a complete set of defaults. LoadScheme depends on that for values
  // missing in the store, and FillBuiltIn for the border colour.
  CheckBoxOptions.Reset();
  EditCtrlOptions.Reset();
  TabCtrlOptions.Reset();
  TreeListOptions.Reset();
  ButtonOptions.Reset();
  GroupBoxOptions.Reset();
}

// Because the name stays, settings can be copied into a scheme without renaming it. A caller that
// wants the name too has to copy it itself, as TAppearanceSchemes::Assign does.
void TAppearanceScheme::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TAppearanceScheme*>(&source);
  if (!other) return TPersistent::Assign(source);
  TreeListOptions.Assign(other->TreeListOptions);
  EditCtrlOptions.Assign(other->EditCtrlOptions);
  CheckBoxOptions.Assign(other->CheckBoxOptions);
  TabCtrlOptions.Assign(other->TabCtrlOptions);
  ButtonOptions.Assign(other->ButtonOptions);
  GroupBoxOptions.Assign(other->GroupBoxOptions);
}

const TClassInfo& TAppearanceScheme::StaticClassInfo() {
  return NamedClassInfo<TAppearanceScheme, TPersistent>("TAppearanceScheme");
}

void TAppearanceScheme::Apply() const {
  // The applier is a single shared object, so applying a scheme affects the whole program and not
  // one window.
  TSchemeApplier::Instance().Apply(*this);
}

void TAppearanceSchemes::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TAppearanceSchemes*>(&source);
  if (!other) return TPersistent::Assign(source);
  // Without this check, assigning a list to itself would clear the source before it is copied.
  if (other == this) return;
  // Destroys the old schemes, so references and pointers to them must not be used after an
  // assignment.
  items_.clear();
  for (const auto& item : other->items_) {
    // Each entry becomes a new object, so later changes in one list do not show in the other.
    TAppearanceScheme& copy = AddScheme();
    copy.SchemeName = item->SchemeName;
    copy.Assign(*item);
  }
}

const TClassInfo& TAppearanceSchemes::StaticClassInfo() {
  return NamedClassInfo<TAppearanceSchemes, TPersistent>("TAppearanceSchemes");
}

// The list holds pointers to the schemes, so the returned reference stays valid while the list
// grows. It ends when that scheme is deleted or the list is cleared.
TAppearanceScheme& TAppearanceSchemes::AddScheme() {
  items_.push_back(std::make_unique<TAppearanceScheme>());
  return *items_.back();
}

int TAppearanceSchemes::IndexOfScheme(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)]->SchemeName == name) return i;
  return -1;
}

// LoadFromRegistry uses this search to find repeated names, since two names that differ only in
// case would lead to the same registry key.
int TAppearanceSchemes::IndexOfSchemeIgnoreCase(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[static_cast<std::size_t>(i)]->SchemeName, name)) return i;
  return -1;
}

// An index outside the list is ignored. Schemes behind the deleted one move down by one position;
// the active index belongs to TAppearanceOptions and is not adjusted here.
void TAppearanceSchemes::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

// ---- Options ----------------------------------------------------------------------------------

void TAppearanceOptions::Reset() {
  // The list is emptied first, so repeated calls do not pile up copies of the built-in schemes.
  schemes_.Clear();
  for (const TBuiltInScheme& built_in : kBuiltInSchemes)
    FillBuiltIn(built_in, schemes_.AddScheme());
  ActiveScheme = 0;
}

void TAppearanceOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TAppearanceOptions*>(&source);
  if (!other) return TSettingsGroup::Assign(source);
  // The index is copied unchecked; GetCurrentScheme copes with one that does not fit the list.
  ActiveScheme = other->ActiveScheme;
  schemes_.Assign(other->schemes_);
}

const TClassInfo& TAppearanceOptions::StaticClassInfo() {
  return NamedClassInfo<TAppearanceOptions, TSettingsGroup>("TAppearanceOptions");
}

// The scheme remains the property of the list, so the pointer must not be kept beyond a Reset, a
// load or an assignment, each of which can rebuild the list.
TAppearanceScheme* TAppearanceOptions::GetCurrentScheme() {
  if (schemes_.Count() == 0) return nullptr;
  // Items throws for a position outside the list, so the index is checked first. With five schemes
  // an ActiveScheme of 7 gives the scheme at 0.
  return &schemes_.Items(ActiveScheme >= 0 && ActiveScheme < schemes_.Count() ? ActiveScheme : 0);
}

const TAppearanceScheme* TAppearanceOptions::GetCurrentScheme() const {
  // Removing const is harmless here because the other overload only reads, and the result is
  // handed out as const again.
  return const_cast<TAppearanceOptions*>(this)->GetCurrentScheme();
}

// Reads the active index and the names from the root key, then each scheme from its subkeys, and
// finally brings list and index into agreement.
void TAppearanceOptions::LoadFromRegistry(TRegistry& registry, const std::string& key) {
  const std::string root = RootedKey(key);
  try {
    // Leaves before the list is cleared, so the schemes present before the call survive when
    // nothing was ever stored.
    if (!registry.OpenKey(root, false)) return;
    schemes_.Clear();
    TStoredValues values(registry);
    // This value and the names must be read before the loop, because LoadScheme moves the registry
    // object on to the subkeys.
    if (auto active = values.Integer("ActiveScheme")) ActiveScheme = *active;
    std::vector<std::string> names;
    // With the value missing or not a string, the list of names stays empty and the built-in
    // schemes are used.
    if (registry.ValueExists("SchemeNames") &&
        registry.GetDataType("SchemeNames") == TRegDataType::rdString)
      names = SplitLines(registry.ReadString("SchemeNames"));
    for (const std::string& name : names) {
      // The first of several equal names wins: of "Blue" and "blue" only "Blue" is loaded. The
      // validity check comes first, so no path is ever built from an unusable name.
      if (!IsValidSchemeName(name) || schemes_.IndexOfSchemeIgnoreCase(name) >= 0) continue;
      TAppearanceScheme& scheme = schemes_.AddScheme();
      scheme.SchemeName = name;
      // The name is the last part of the key path, which is why it may not contain a backslash.
      LoadScheme(registry, root + "\\" + name, scheme);
    }
  } catch (const Exception&) {
    // A store that cannot be read: the built-in schemes (below).
    schemes_.Clear();
  }
  // Covers both an empty result and a failed read. Reset also sets the index to 0, so a stored
  // index is not applied to the built-in schemes.
  if (schemes_.Count() == 0) Reset();
  // Runs last, when the length of the list is final. With three schemes the stored indexes 0 to 2
  // are kept, while 3 or -1 becomes 0.
  if (ActiveScheme < 0 || ActiveScheme >= schemes_.Count()) ActiveScheme = 0;
}

// Chooses the schemes to store before it touches the registry, then replaces the whole key. The
// options themselves stay unchanged, including schemes that are left out of the store.
void TAppearanceOptions::SaveToRegistry(TRegistry& registry, const std::string& key) const {
  const std::string root = RootedKey(key);
  // Only schemes that can have a key of their own are stored (an unnamed scheme's groups would
  // land in the key itself, two names differing in case would share one key); the active index
  // is counted among them.
  std::vector<const TAppearanceScheme*> stored;
  // Stays 0 when the active scheme itself is one of those skipped.
  int active = 0;
  std::set<std::string> seen;
  for (int i = 0; i < schemes_.Count(); ++i) {
    const TAppearanceScheme& scheme = schemes_.Items(i);
    // An invalid name is not added to the set, because the insertion runs only after the first
    // test has passed. The upper-case form makes "Blue" and "BLUE" collide, and the insertion then
    // reports false.
    if (!IsValidSchemeName(scheme.SchemeName) || !seen.insert(AsciiUpper(scheme.SchemeName)).second)
      continue;
    // Taken before the scheme is appended, so the size is its future position. For a list of "A",
    // an unnamed scheme and "B" with ActiveScheme 2, only "A" is stored when "B" is reached, and 1
    // is written.
    if (i == ActiveScheme) active = static_cast<int>(stored.size());
    stored.push_back(&scheme);
  }

  // Deleting the whole key also removes the subkeys of schemes that were deleted or renamed since
  // the last save.
  if (registry.KeyExists(root)) registry.DeleteKey(root);
  if (!registry.OpenKey(root, true))
    throw ERegistryException("Failed to create key '" + root + "'");
  // The index and the names belong to the root key, so they are written before SaveScheme opens
  // the first subkey.
  registry.WriteInteger("ActiveScheme", active);
  std::string names;
  // Every name gets its own line end, including the last. As valid names contain no line breaks,
  // SplitLines returns exactly these names in the same order.
  for (const TAppearanceScheme* scheme : stored) names += scheme->SchemeName + "\r\n";
  registry.WriteString("SchemeNames", names);
  for (const TAppearanceScheme* scheme : stored)
    SaveScheme(registry, root + "\\" + scheme->SchemeName, *scheme);
}

std::string AppearanceRegistryKey() {
  // Through RootedKey the result has one leading backslash whether or not the preferences key
  // already starts with one.
  return RootedKey(DVConsts().GetPreferencesKey() + "\\Appearance");
}

// Loading and saving use the same test, so a name that was saved is not rejected when it is read
// back.
bool IsValidSchemeName(std::string_view name) {
  // Finds any one of the three characters, not the sequence: "Win XP" passes, while "A\B" or a
  // name with a single LF does not.
  return !name.empty() && name.find_first_of("\\\r\n") == std::string_view::npos;
}

}  // namespace dv
