// The leak checker's suppressions of the programs that play sound and film through Qt Multimedia
// (gui_media_tests and media_leak_probe, see tests/CMakeLists.txt), which record whole stacks.
//
// The sound libraries that Qt Multimedia loads keep blocks until the program ends: GStreamer's
// registry of plug-ins and element types, PulseAudio's and OpenAL's contexts, ALSA's
// configuration; Qt Multimedia's video window keeps the backing store of the film's window.
// LeakSanitizer suppresses a block when a pattern matches any frame of the stack that allocated
// it, callers included. With whole stacks every block allocated under the event loop has frames
// of GLib's main loop, of Qt's core and, in a slot of a Multimedia signal, of Qt Multimedia: a
// pattern naming those libraries would hide a leak of our own code in any slot. So the patterns
// name only what calls no code of ours: the allocating functions of GStreamer's and GObject's
// type and plug-in registries and of the video window's own painting, and the libraries of the
// sound servers, devices and codecs, which allocate for themselves and never call back into the
// program. media_leak_suppressions_media_test.cpp checks that a leak of ours in a slot, of a
// timer or of the player, is still reported.
extern "C" const char* __lsan_default_suppressions() {
  return
      // GStreamer's start-up, its plug-in registry and the features and element types the
      // plug-ins register; the class structures of those types.
      "leak:gst_init\n"
      "leak:gst_registry_\n"
      "leak:gst_plugin_\n"
      "leak:gst_element_register\n"
      "leak:gst_element_factory_\n"
      "leak:gst_type_find_register\n"
      "leak:gst_device_provider_register\n"
      "leak:gst_dynamic_type_register\n"
      "leak:g_type_register_\n"
      "leak:g_type_add_interface_\n"
      "leak:g_type_class_ref\n"
      "leak:g_type_default_interface_ref\n"
      "leak:g_param_spec_\n"
      "leak:g_quark_from_\n"
      "leak:g_intern_\n"
      // Qt Multimedia's video window: the backing store and painter of the film's window, made
      // while that window handles its own events and kept with it.
      "leak:QVideoWindow::event\n"
      // The sound servers, devices and codecs: they allocate for themselves only.
      "leak:libpulse\n"
      "leak:libasound\n"
      "leak:libopenal\n"
      "leak:libgstopenal\n";
}
