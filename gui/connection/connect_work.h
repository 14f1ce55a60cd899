// Connecting without freezing the window: the work of a connect (which may wait for a server
// up to its connect timeout) runs in a thread of its own while the GUI thread keeps serving its
// events, so the window repaints and shows that it is busy.
//
// Calling order: the GUI thread calls RunConnectWork(work); it returns when work has ended and
// raises what work raised. A question to the user that work needs on the way (a pass phrase, a
// host key) goes through AskOnGuiThread from whichever thread asks: the question runs on the
// GUI thread (widgets may be made only there) while the asking thread waits for the answer.
#pragma once

#include <functional>

namespace dv {

namespace myapi {
class TCallAbortGroup;
}

// GUI thread only. Runs work in another thread, serving the GUI thread's events meanwhile;
// rethrows work's exception on the GUI thread. With an abort group, the work's thread is a member
// of it, so that a Cancel served meanwhile can end the work's waits (AbortCalls).
void RunConnectWork(const std::function<void()>& work,
                    myapi::TCallAbortGroup* abort_group = nullptr);

// Any thread. Runs question on the GUI thread and returns when it has ended (at once when called
// there); the normal arrow cursor shows while it runs, also under a busy cursor. The GUI thread
// must be serving its events (RunConnectWork does) when another thread asks.
void AskOnGuiThread(const std::function<void()>& question);

}  // namespace dv
