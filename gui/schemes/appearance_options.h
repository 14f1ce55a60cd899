// Visual schemes: named sets of look-and-feel settings for six kinds of controls (check boxes,
// edit controls, page controls, tree lists, buttons, group boxes), the list of schemes with
// its five built-in entries, and their storage in the registry store. No Qt here: how the
// settings are drawn is scheme_applier.h's matter.
//
// Ownership: the wizard's options own one TAppearanceOptions for the life of the wizard window;
// it owns the scheme list, each scheme owns its six groups. Callers: the wizard options
// (LoadFromRegistry after Reset, then GetCurrentScheme()->Apply(); SaveToRegistry), the
// preferences dialog's scheme pages (scheme_pages.h). GUI thread only.
//
// Registry layout below K = AppearanceRegistryKey() (the preferences key + "\Appearance"),
// Booleans as DWORD 0/1 (any non-zero reads as true), enumerations as DWORD ordinals:
//   K: "ActiveScheme" (DWORD), "SchemeNames" (string: every name followed by CR LF, list order)
//   K\<scheme name>\CheckBox  native, shadow, TransparentBorder, HotTrack, border
//   K\<scheme name>\EditCtrl  native, shadow, TransparentBorder, HotTrack, border, ButtonStyle,
//                             ButtonTransp, PopupBorder, left, right, top, bottom
//   K\<scheme name>\TabCtrl   native, kind, HotTrack, MultiLine
//   K\<scheme name>\TreeList  kind, native, HideSelection, HideFocus
//   K\<scheme name>\Button    native, kind
//   K\<scheme name>\GroupBox  kind, native, border, shadow
// BorderColor is never stored.
//
// Stored settings are outside input: a value of the wrong type or an ordinal out of range
// leaves that setting at its default, an unreadable store leaves the built-in schemes, and
// names that cannot be a key of their own (empty, with a backslash or a line break) or that
// repeat an earlier name (letter case ignored, as the registry does) are skipped. Loading
// never raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/schemes/settings_group.h"
#include "platform/small_set.h"

namespace dv {

class TRegistry;

enum TcxEditBorderStyle : std::uint8_t {
  ebsNone,
  ebsSingle,
  ebsThick,
  ebsFlat,
  ebs3D,
  ebsUltraFlat,
  ebsOffice11
};
enum TcxEditButtonStyle : std::uint8_t {
  btsDefault,
  bts3D,
  btsFlat,
  btsSimple,
  btsHotFlat,
  btsUltraFlat,
  btsOffice11
};
enum TcxEditButtonTransparency : std::uint8_t {
  ebtNone,
  ebtInactive,
  ebtAlways,
  ebtHideInactive,
  ebtHideUnselected
};
enum TcxEditPopupBorderStyle : std::uint8_t { epbsDefault, epbsSingle, epbsFrame3D, epbsFlat };
enum TcxLookAndFeelKind : std::uint8_t { lfFlat, lfStandard, lfUltraFlat, lfOffice11 };
enum TcxBorder : std::uint8_t { bLeft, bTop, bRight, bBottom };
using TcxBorders = TSmallSet<TcxBorder, std::uint8_t, 4>;
inline constexpr TcxBorders kAllBorders{bLeft, bTop, bRight, bBottom};

// Highest ordinal of each enumeration (what a stored value is checked against).
inline constexpr int kMaxEditBorderStyle = ebsOffice11;
inline constexpr int kMaxEditButtonStyle = btsOffice11;
inline constexpr int kMaxEditButtonTransparency = ebtHideUnselected;
inline constexpr int kMaxEditPopupBorderStyle = epbsFlat;
inline constexpr int kMaxLookAndFeelKind = lfOffice11;

// A colour as the class library keeps it: 0x00BBGGRR, or a system colour with the high bit set.
using TSchemeColor = std::int32_t;
// The system colour of window frames.
inline constexpr TSchemeColor kclWindowFrame = static_cast<TSchemeColor>(0x80000006);

// ---- Settings groups --------------------------------------------------------------------------

// Settings shared by check boxes and edit controls.
class TAppearanceCtrlOptions : public TSettingsGroup {
 public:
  void Reset() override;
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TSchemeColor BorderColor = kclWindowFrame;
  TcxEditBorderStyle BorderStyle = ebsUltraFlat;
  bool HotTrack = true;
  bool NativeStyle = false;
  bool Shadow = false;
  bool TransparentBorder = true;
};

class TAppearanceCheckBoxOptions : public TAppearanceCtrlOptions {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TAppearanceEditCtrlOptions : public TAppearanceCtrlOptions {
 public:
  void Reset() override;
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TcxEditButtonStyle ButtonStyle = btsUltraFlat;
  TcxEditButtonTransparency ButtonTransparency = ebtNone;
  TcxBorders Edges = kAllBorders;
  TcxEditPopupBorderStyle PopupBorderStyle = epbsFlat;
};

class TAppearanceTabCtrlOptions : public TSettingsGroup {
 public:
  void Reset() override;
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TcxLookAndFeelKind Kind = lfUltraFlat;
  bool Multiline = false;
  bool HotTrack = false;
  bool NativeStyle = false;
};

class TAppearanceTreeListOptions : public TSettingsGroup {
 public:
  void Reset() override;
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TcxLookAndFeelKind Kind = lfUltraFlat;
  bool NativeStyle = false;
  bool HideSelection = false;
  bool HideFocus = true;
};

class TAppearanceButtonOptions : public TSettingsGroup {
 public:
  void Reset() override;
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TcxLookAndFeelKind Kind = lfUltraFlat;
  bool NativeStyle = false;
};

class TAppearanceGroupBoxOptions : public TSettingsGroup {
 public:
  void Reset() override;
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TcxLookAndFeelKind Kind = lfUltraFlat;
  bool NativeStyle = false;
  bool Shadow = false;
  TcxEditBorderStyle BorderStyle = ebsUltraFlat;
};

// ---- Schemes ----------------------------------------------------------------------------------

class TAppearanceScheme : public TPersistent {
 public:
  // The six groups with their defaults.
  TAppearanceScheme();
  // Copies the six groups, not the name.
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Makes this scheme the program's current one: its edit and check-box settings go into the
  // program-wide style controllers, and every form shown from now on gets it (scheme_applier.h).
  void Apply() const;

  std::string SchemeName;
  TAppearanceTreeListOptions TreeListOptions;
  TAppearanceEditCtrlOptions EditCtrlOptions;
  TAppearanceCheckBoxOptions CheckBoxOptions;
  TAppearanceTabCtrlOptions TabCtrlOptions;
  TAppearanceButtonOptions ButtonOptions;
  TAppearanceGroupBoxOptions GroupBoxOptions;
};

class TAppearanceSchemes : public TPersistent {
 public:
  // Clears this list and adds a copy (name and settings) of every scheme of the source.
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int Count() const { return static_cast<int>(items_.size()); }
  TAppearanceScheme& Items(int index) { return *items_.at(static_cast<std::size_t>(index)); }
  const TAppearanceScheme& Items(int index) const {
    return *items_.at(static_cast<std::size_t>(index));
  }
  // A new scheme with the group defaults and an empty name, at the end of the list.
  TAppearanceScheme& AddScheme();
  // Index of the first scheme whose name equals name exactly (letter case counts); -1 when none.
  int IndexOfScheme(std::string_view name) const;
  // The same, ignoring ASCII letter case (as the registry keys do).
  int IndexOfSchemeIgnoreCase(std::string_view name) const;
  void Delete(int index);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TAppearanceScheme>> items_;
};

// The first list positions are the built-in schemes; the dialog does not let them be changed.
inline constexpr int kBuiltInSchemeCount = 5;

class TAppearanceOptions : public TSettingsGroup {
 public:
  // Empties the list, adds the five built-in schemes ("Office11", "Office XP", "Office 2k",
  // "Win XP", "Classic") and makes the first active.
  void Reset() override;
  // Copies ActiveScheme and the list.
  void Assign(const TPersistent& source) override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TAppearanceSchemes& Schemes() { return schemes_; }
  const TAppearanceSchemes& Schemes() const { return schemes_; }
  void SetSchemes(const TAppearanceSchemes& value) { schemes_.Assign(value); }

  // Schemes[ActiveScheme] when ActiveScheme is a position of the list, else Schemes[0];
  // nullptr only for an empty list (never after Reset).
  TAppearanceScheme* GetCurrentScheme();
  const TAppearanceScheme* GetCurrentScheme() const;

  // Reads the list below key (an open registry object rooted at HKEY_CURRENT_USER). A missing
  // key changes nothing; otherwise the list is rebuilt from "SchemeNames" and refilled with the
  // built-in schemes when nothing usable is stored. Never raises (see the top of this file).
  void LoadFromRegistry(TRegistry& registry, const std::string& key);
  // Deletes key with everything below it and writes the list anew. Raises ERegistryException
  // when the store cannot be written.
  void SaveToRegistry(TRegistry& registry, const std::string& key) const;

  int ActiveScheme = 0;

 private:
  TAppearanceSchemes schemes_;
};

// The registry key of the schemes: the preferences key followed by "\Appearance", from the
// root (with a leading backslash).
std::string AppearanceRegistryKey();

// Whether name can name a stored scheme: not empty, no backslash (a key separator) and no line
// break (the separator of "SchemeNames").
bool IsValidSchemeName(std::string_view name);

}  // namespace dv
