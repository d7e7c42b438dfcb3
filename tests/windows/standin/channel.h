#pragma once
// The stand-in runtime's line to the test that drives it: a loopback TCP connection to the
// port in QORVEL_STANDIN_PORT, one JSON object a line each way. Reports of the shell's calls go
// out as they happen; the test's commands come in on a reader thread and run on the thread
// that created the environment (the shell's UI thread), as WebView2 raises its events there.

#include <windows.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace standin {

using json = nlohmann::json;

// Connects once (later calls do nothing); commands go to `on_command` on the calling thread,
// which must run a message loop. False when there is no test to talk to.
bool open_channel(std::function<void(const json&)> on_command);

// Sends one line to the test; from any thread.
void report(const json& line);

// Whether the caller runs on the channel's thread, the one WebView2 objects belong to.
bool on_ui_thread();

// Runs `task` later on the channel's thread, from its message loop.
void post_to_ui(std::function<void()> task);

std::string utf8(const wchar_t* text);
std::wstring wide(const std::string& text);

}  // namespace standin
