// Another program on the display that holds the clipboard and answers each request for it
// late, as a busy program does: it owns CLIPBOARD with a short text and answers every
// SelectionRequest only after DELAY_MS. Run by wizard_responsiveness_bench.sh on its virtual
// display, so that the wizard meets a desktop where reading the clipboard takes time.
//
//   clipboard_holder DELAY_MS
//
// Prints "holding" once it owns the clipboard; runs until it is killed.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  std::free(reply);
  return atom;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DELAY_MS\n", argv[0]);
    return 2;
  }
  const int delay_ms = std::atoi(argv[1]);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "clipboard_holder: no display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
  const xcb_atom_t clipboard = Atom(connection, "CLIPBOARD");
  const xcb_atom_t targets = Atom(connection, "TARGETS");
  const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
  xcb_flush(connection);
  std::printf("holding\n");
  std::fflush(stdout);
  const std::string text = "held by another program";
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
      const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      xcb_atom_t property = request->property;
      if (request->target == targets) {
        const xcb_atom_t offered[] = {targets, utf8};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                            XCB_ATOM_ATOM, 32, 2, offered);
      } else if (request->target == utf8 || request->target == XCB_ATOM_STRING) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                            request->target, 8, static_cast<std::uint32_t>(text.size()),
                            text.data());
      } else {
        property = XCB_ATOM_NONE;
      }
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      notify.property = property;
      xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&notify));
      xcb_flush(connection);
    }
    std::free(event);
  }
  return 0;
}
