#pragma once
// Test-only controls of the test host. Environment: QORVEL_TEST_DEPLOYMENT and
// QORVEL_TEST_TRUSTED_CERT (files, see test_host_main.cpp), QORVEL_TEST_HW_ACCEL
// ("never" or "always": the web view's hardware-acceleration policy, for benchmarks).
// Mock camera and microphone devices are always on. Over stdin/stdout, JSON lines:
//   {"id":1,"eval":"<async function body>"} -> {"id":1,"ok":true,"value":...} or
//                                              {"id":1,"ok":false,"error":"..."}
//   {"id":2,"navigate":"<url>"}             -> {"id":2,"ok":true}; the window admits
//                                              this one load even of a foreign address
//   {"id":3,"window":true}                  -> {"id":3,"ok":true,"value":{"xid":N}}
//   {"id":4,"close":true}                   -> {"id":4,"ok":true}, then the window closes
// Events: {"event":"load-finished","uri":"..."} and, for every page call the shell
// delivers, {"event":"call","command":"...","args":...,"host_page":bool}.
// End of input closes the window, so a test that dies leaves no host behind.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "lib/command_types.h"

namespace qorvel::test_host {

// Applies the test-only web-view settings and starts reading control requests.
void attach_controls(GtkWindow* window, WebKitWebView* view);
// True once for the address of the last navigate request (the window refuses every
// other top-level load of a foreign address).
bool admits_foreign_load(const char* uri);
// Reports one page call as it reaches the host.
void report_call(const PageCall& call);

}  // namespace qorvel::test_host
