// The base of the localizers: components that apply a section of the active language to
// something (the form localizer applies it to the components of a form).
#pragma once

#include <functional>

#include "baseapp/language_source.h"
#include "platform/component.h"

namespace dv {

class TZanvoCustomLocalizer : public TComponent {
 public:
  // A new localizer is the last of its owner's components, so that it comes after the
  // components it translates when the owner is loaded.
  explicit TZanvoCustomLocalizer(TComponent* owner = nullptr);
  ~TZanvoCustomLocalizer() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TZanvoCustomLanguageSource* Source() const { return source_; }
  // While the localizer is being loaded the source is kept until Loaded. Otherwise switches to
  // the new source (telling LanguageChanging / LanguageChanged when the active languages of
  // the two differ) and registers with it.
  void SetSource(TZanvoCustomLanguageSource* value);

  bool ClearBeforeSave() const { return clear_before_save_; }
  void SetClearBeforeSave(bool value) { clear_before_save_ = value; }

  // Applies the source's active language.
  virtual void Localize() = 0;
  // Erases the source's current section when ClearBeforeSave is set.
  virtual void Save();
  // Fire OnLanguageChanging / OnLanguageChanged.
  virtual void LanguageChanging(int language_index, bool& allow_change);
  virtual void LanguageChanged();

  // From another localizer: Source, ClearBeforeSave and both events.
  void Assign(const TPersistent& source) override;

  TZanvoCustomLanguageSource::TLanguageChangingEvent OnLanguageChanging;
  TZanvoCustomLanguageSource::TNotifyEvent OnLanguageChanged;

 protected:
  void Loaded() override;
  // When the source goes away the reference is cleared and the built-in texts applied.
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TZanvoCustomLanguageSource* source_ = nullptr;
  TZanvoCustomLanguageSource* pending_source_ = nullptr;
  bool clear_before_save_ = false;
};

}  // namespace dv
