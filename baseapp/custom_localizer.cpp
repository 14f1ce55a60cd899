/*
 * Ties a localizer to at most one current language source through two links: registration with the
 * source and a free notification. SetSource makes the switch; during loading it only parks the
 * value, and Loaded calls it again to carry the switch out. Notification drops a source that is
 * going away, and the destructor withdraws the links that remain.
 */
#include "baseapp/custom_localizer.h"

namespace dv {

const TClassInfo& TZanvoCustomLocalizer::StaticClassInfo() {
  static const TClassInfo info = TClassInfoBuilder<TZanvoCustomLocalizer>(
                                     "TZanvoCustomLocalizer", &TComponent::StaticClassInfo())
                                     .Build();
  return info;
}

TZanvoCustomLocalizer::TZanvoCustomLocalizer(TComponent* owner) : TComponent(owner) {
  // Constructed components are appended to their owner's list, so this one is already last.
  if (owner) SetComponentIndex(owner->ComponentCount() - 1);
}

TZanvoCustomLocalizer::~TZanvoCustomLocalizer() {
  // The source is not owned, so it must be left holding no pointer to this object.
  if (source_) {
    source_->UnregisterLocalizer(this);
    RemoveFreeNotification(source_);
    source_ = nullptr;
  }
  if (pending_source_) {
    RemoveFreeNotification(pending_source_);
    pending_source_ = nullptr;
  }
}

void TZanvoCustomLocalizer::SetSource(TZanvoCustomLanguageSource* value) {
  if (Loading()) {
    // A parked source that is also the current one keeps its notification, which source_ still
    // needs.
    if (pending_source_ && pending_source_ != value && pending_source_ != source_)
      RemoveFreeNotification(pending_source_);
    pending_source_ = value;
    // Keeps the pending reference valid should the source go away before Loaded.
    if (value) FreeNotification(value);
    return;
  }
  if (value == source_) return;
  TZanvoCustomLanguageSource* old = source_;
  // No source counts as language -1, so going from a source at language 1 to none fires the events
  // with -1.
  const int old_index = old ? old->ActiveLanguage() : -1;
  const int new_index = value ? value->ActiveLanguage() : -1;
  // A parked source still set here means the call comes from Loaded; at design time that switch is
  // silent.
  const bool tell = old_index != new_index && (!Designing() || !pending_source_);
  if (old) {
    old->UnregisterLocalizer(this);
    if (old != pending_source_) RemoveFreeNotification(old);
  }
  if (tell) {
    bool allow = true;
    LanguageChanging(new_index, allow);
  }
  // Set before registering, so code run by RegisterLocalizer already sees the new Source().
  source_ = value;
  if (value) {
    value->RegisterLocalizer(this, true);
    FreeNotification(value);
  }
  if (tell) LanguageChanged();
}

void TZanvoCustomLocalizer::Save() {
  if (source_ && clear_before_save_) source_->EraseSection();
}

void TZanvoCustomLocalizer::LanguageChanging(int language_index, bool& allow_change) {
  if (OnLanguageChanging) OnLanguageChanging(this, language_index, allow_change);
}

void TZanvoCustomLocalizer::LanguageChanged() {
  if (OnLanguageChanged) OnLanguageChanged(this);
}

void TZanvoCustomLocalizer::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TZanvoCustomLocalizer*>(&source)) {
    if (other == this) return;
    // The handlers are copied afterwards, so events fired by this switch reach the old ones.
    SetSource(other->source_);
    clear_before_save_ = other->clear_before_save_;
    OnLanguageChanging = other->OnLanguageChanging;
    OnLanguageChanged = other->OnLanguageChanged;
    return;
  }
  TComponent::Assign(source);
}

void TZanvoCustomLocalizer::Loaded() {
  TComponent::Loaded();
  if (pending_source_) {
    TZanvoCustomLanguageSource* pending = pending_source_;
    // pending_source_ is cleared only after the call, because SetSource tests it.
    SetSource(pending);
    pending_source_ = nullptr;
  }
}

void TZanvoCustomLocalizer::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove || !component) return;
  if (component == pending_source_) pending_source_ = nullptr;
  if (component == source_) {
    // Cleared first, so that Localize runs without a source.
    source_ = nullptr;
    if (!Destroying()) Localize();
  }
}

}  // namespace dv
